#!/usr/bin/env python3
"""Writes the bundle's "legal.html": the licence of every font the program ships and
every library it links, taken from the Debian packages' copyright files on this machine.

    legal_html.py OUT.html

A package whose copyright file is missing is named with a note, never left out silently.
"""
import html
import sys
from pathlib import Path

# (what the program uses it for, Debian package). Fonts first, then the libraries the
# program links directly; the legal-page test checks this list against the program's own
# dynamic section.
ENTRIES = [
    ("DejaVu fonts (terminal faces)", "fonts-dejavu-core"),
    ("3270 font", "fonts-3270"),
    ("Droid Sans Fallback font", "fonts-droid-fallback"),
    ("C++ standard library", "libstdc++6"),
    ("GCC run-time library", "libgcc-s1"),
    ("GNU C library", "libc6"),
    ("OpenSSL (TLS, cryptography)", "libssl3"),
    ("libssh (SSH-2)", "libssh-4"),
    ("FreeType (font rendering)", "libfreetype6"),
    ("zlib (compression)", "zlib1g"),
    ("minizip (zip archives)", "libminizip1"),
    ("ZBar (barcode reading)", "libzbar0"),
    ("libpng (pictures)", "libpng16-16"),
    ("libsecret (secret store)", "libsecret-1-0"),
    ("GLib (used by libsecret)", "libglib2.0-0"),
    ("libplist (property lists)", "libplist3"),
    ("CUPS (printing)", "libcups2"),
    ("OpenGL dispatch (libglvnd)", "libopengl0"),
    ("GLX dispatch (libglvnd)", "libglx0"),
    ("XCB (X display connection)", "libxcb1"),
    ("Qt Core", "libqt6core6"),
    ("Qt GUI", "libqt6gui6"),
    ("Qt Widgets", "libqt6widgets6"),
    ("Qt Network", "libqt6network6"),
    ("Qt D-Bus", "libqt6dbus6"),
    ("Qt Print Support", "libqt6printsupport6"),
    ("Qt Multimedia", "libqt6multimedia6"),
    ("Qt Multimedia Widgets", "libqt6multimediawidgets6"),
    ("Qt Serial Port", "libqt6serialport6"),
    ("Qt WebEngine", "libqt6webenginecore6"),
    ("Qt WebEngine Widgets", "libqt6webenginewidgets6"),
]


def main() -> int:
    out = Path(sys.argv[1])
    parts = ["<html><head><meta charset=\"utf-8\"><title>Legal</title><style>pre { white-space: pre-wrap; }</style></head><body>",
             "<h1>Legal</h1>",
             "<p>Brisvale ships or links the following fonts and libraries. Their licences follow.</p><ul>"]
    for what, package in ENTRIES:
        parts.append(f"<li><a href=\"#{package}\">{html.escape(what)}</a> ({html.escape(package)})</li>")
    parts.append("</ul>")
    for what, package in ENTRIES:
        copyright = Path("/usr/share/doc") / package / "copyright"
        parts.append(f"<h2 id=\"{package}\"><a name=\"{package}\"></a>{html.escape(what)}: {html.escape(package)}</h2>")
        if copyright.is_file():
            text = copyright.read_text(encoding="utf-8", errors="replace")
            parts.append("<pre>" + html.escape(text) + "</pre>")
        else:
            parts.append(f"<p>The licence of {html.escape(package)} is in its package's copyright file, "
                         "which is not installed on the machine this page was made on.</p>")
    parts.append("</body></html>")
    tmp = out.with_suffix(".new")
    tmp.write_text("\n".join(parts), encoding="utf-8")
    tmp.replace(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
