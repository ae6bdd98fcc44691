#!/usr/bin/env python3
"""Writes the archives the exchange tests import, as other programs make them.

make_archives.py DIR
  hostile.bvconfig  sound entries among entries with "..", absolute and backslash
                    paths, a symbolic link, a NUL in a name, a device, a folder
  bomb.bvconfig     one entry of 8 MiB of zeros (a few KiB packed)
  many.bvconfig     2000 small entries
  damaged.bvconfig  a sound entry, then one whose packed bytes were changed
  twice.bvconfig    two entries with one last name, in different folders
  python.bvconfig   a plain archive of every kind, import.settings with overwrite on
  nested-bytes.bvconfig    three browser applications of 600 KiB of zeros each
  nested-entries.bvconfig  two browser applications of 700 small files each
  site.bvapp        a browser application: files in folders, a folder entry, resource
                    forks, one name that climbs out, one file the device has already
"""
import stat
import sys
import zipfile

out = sys.argv[1]


def info(name, mode=stat.S_IFREG | 0o644):
    zi = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
    zi.create_system = 3
    zi.external_attr = mode << 16
    zi.compress_type = zipfile.ZIP_DEFLATED
    return zi


def settings(overwrite):
    v = "true" if overwrite else "false"
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
            '<key>org.brisvale.overwrite</key><%s/>'
            '<key>org.brisvale.removeAll</key><false/>'
            '<key>org.brisvale.silent</key><false/></dict></plist>\n' % v)


with zipfile.ZipFile(f"{out}/hostile.bvconfig", "w") as z:
    z.writestr(info("import.settings"), settings(True))
    z.writestr(info("good.tpx"), "ConfigTitle=Good\nnode=good.example\n")
    z.writestr(info("../evil.tpx"), "ConfigTitle=Evil\n")
    z.writestr(info("/abs.tpx"), "ConfigTitle=Abs\n")
    z.writestr(info("win\\back.tpx"), "ConfigTitle=Back\n")
    z.writestr(info("dir/../../up.tpx"), "ConfigTitle=Up\n")
    z.writestr(info("link.tpx", stat.S_IFLNK | 0o777), "/etc/passwd")
    z.writestr(info("nulXname.tpx"), "ConfigTitle=Nul\n")
    z.writestr(info("dev.tpx", stat.S_IFCHR | 0o644), "ConfigTitle=Dev\n")
    z.writestr(info("folder/", stat.S_IFDIR | 0o755), "")
    z.writestr(info("folder/inner.tpx"), "ConfigTitle=Inner\n")
# The NUL cannot be written through zipfile: put it into both headers by hand.
path = f"{out}/hostile.bvconfig"
data = open(path, "rb").read().replace(b"nulXname.tpx", b"nul\x00name.tpx")
open(path, "wb").write(data)

with zipfile.ZipFile(f"{out}/bomb.bvconfig", "w") as z:
    z.writestr(info("import.settings"), settings(True))
    z.writestr(info("bomb.tpx"), b"\0" * (8 * 1024 * 1024))

with zipfile.ZipFile(f"{out}/many.bvconfig", "w") as z:
    for i in range(2000):
        z.writestr(info(f"m{i}.tpx"), f"ConfigTitle=M{i}\n")

with zipfile.ZipFile(f"{out}/damaged.bvconfig", "w") as z:
    z.writestr(info("first.tpx"), "ConfigTitle=First\n")
    z.writestr(info("second.tpx"), "ConfigTitle=Second\n" + "x" * 4000)
data = bytearray(open(f"{out}/damaged.bvconfig", "rb").read())
at = data.index(b"second.tpx") + len(b"second.tpx") + 8  # inside the packed bytes
data[at] ^= 0xFF
open(f"{out}/damaged.bvconfig", "wb").write(bytes(data))

with zipfile.ZipFile(f"{out}/twice.bvconfig", "w") as z:
    z.writestr(info("import.settings"), settings(True))
    z.writestr(info("a/same.tpx"), "ConfigTitle=Long\nnode=" + "l" * 200 + "\n")
    z.writestr(info("b/same.tpx"), "ConfigTitle=Short\n")

with zipfile.ZipFile(f"{out}/python.bvconfig", "w") as z:
    z.writestr(info("import.settings"), settings(True))
    z.writestr(info("py.tpx"), "ConfigTitle=From Python\nnode=py.example\n")
    z.writestr(info("py.bvmacro"), "T Py\nE 0\n")
    z.writestr(info("ibmcodepage.bvcodepage"), "[US English]\n")
    z.writestr(info("._py.tpx"), "ConfigTitle=AppleDouble\n")
    z.writestr(info("__MACOSX/._py.tpx"), "ConfigTitle=AppleDouble\n")

with zipfile.ZipFile(f"{out}/site.bvapp", "w") as z:
    z.writestr(info("index.html"), "<html>new</html>")
    z.writestr(info("js/", stat.S_IFDIR | 0o755), "")
    z.writestr(info("js/lib/app.js"), "run();")
    z.writestr(info("__MACOSX/._index.html"), "fork")
    z.writestr(info("../evil.html"), "escaped")
    z.writestr(info("keep.html"), "replaced")


def app_bytes(entries):
    import io
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, data in entries:
            z.writestr(info(name), data)
    return buffer.getvalue()


with zipfile.ZipFile(f"{out}/nested-bytes.bvconfig", "w") as z:
    for i in range(3):
        z.writestr(info(f"app{i}.bvapp"), app_bytes([(f"zeros{i}.bin", b"\0" * (600 * 1024))]))

with zipfile.ZipFile(f"{out}/nested-entries.bvconfig", "w") as z:
    for i in range(2):
        z.writestr(info(f"app{i}.bvapp"), app_bytes([(f"a{i}/f{n}.txt", b"x") for n in range(700)]))
