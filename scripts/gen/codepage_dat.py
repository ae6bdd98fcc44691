#!/usr/bin/env python3
"""Generates bundle/codepage.dat, the code-page file of the character modes.

The file is ini text; each section is one translation table:
  NAME.cpi  host byte -> character code (index 0-255 = value)
  NAME.cpo  character code -> byte (index 512-1119 = value)
  NAME.uni  Unicode -> character code (index 0-65535 = value)

Character code c stands for position c - 512 of the base character set defined here:
  0-255    the IBM PC set (code page 437) with its graphic glyphs for 1-31 and 127,
  256-607  the characters the built-in DEC tables name at fixed positions (accented
           capitals, DEC graphics); then every letter and symbol of the host code pages
           (LETTER_ORDER, all of them); then, in the positions left, the characters
           full-screen programs print in a UTF-8 locale that neither holds (PROGRAM_CHARS,
           most used first).
Every assigned position has exactly one Unicode character. Program characters without a
position are shown as the nearest character with one (FALLBACK): further Unicode
characters of that code in "Unicode2TCS", all above the code's own, so its reverse (the
lowest character of a code) still gives every position its one character.

Sections:
  Unicode2TCS.uni                       the base set's Unicode mapping
  .cpi / .cpo                           the default host code page (no name configured),
                                        equal to the built-in tables
  437 850 852 1250 1251 1252 1253 1254 8859-1 8859-2 8859-5 8859-7 8859-9 8859-15 KOI8-R
                                        host code pages (.cpi and .cpo)
  VT200 Special Graphics Mapping.cpi, VT200 Multinational Mapping.cpi,
  VT100 Special Graphics Mapping.cpi    the DEC sets, equal to the built-in tables
  STD TERM TCS1.cpo                     font table: positions 1-254 (byte = position)
  STD TERM TCS2.cpo                     font table: positions 256-509 (byte = position - 255)
  STD TERM TCS3.cpo                     font table: positions 510-607 (byte = position - 509)
                                        and 255
                                        A font byte only names a glyph: the video layer draws
                                        the Unicode character of the position, so the three
                                        faces together draw every position.
  Unicode To GB2312, GB2312 To Unicode, Unicode To Big5, Big5 To Unicode,
  Unicode to SJIS, SJIS To Unicode      (with --cjk) the double-byte pages, from glibc's
                                        iconv converters GB2312 (EUC-CN), BIG5 and SJIS;
                                        a double-byte code is lead byte * 256 + trail byte,
                                        Shift-JIS half-width katakana are their one byte

Run from the repository root:  python3 scripts/gen/codepage_dat.py > bundle/codepage.dat
The build writes the bundle's file with the double-byte tables:  codepage_dat.py --cjk
"""
import sys

FIRST = 512
COUNT = 608

# Glyphs of the PC set for the control positions 1-31 and 127.
PC_GLYPHS = "\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c" \
            "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"

# Positions above 255 that the built-in DEC tables use (code - 512).
FIXED = {
    256: "\u00c0", 257: "\u00c1", 258: "\u00c2", 260: "\u00a9", 262: "\u00b3", 265: "\u00b9",
    267: "\u00c3", 268: "\u00c8", 269: "\u00ca", 270: "\u00cb", 271: "\u00cc", 272: "\u00cd",
    273: "\u00ce", 274: "\u00cf", 276: "\u00d2", 277: "\u00d3", 278: "\u00d4", 279: "\u00d5",
    280: "\u00d8", 281: "\u00d9", 282: "\u00db", 285: "\u00e3", 286: "\u00f5", 291: "\u00da",
    292: "\u00a4", 293: "\u0152", 294: "\u0178", 295: "\u0153", 322: "\u00f8", 586: "\u00b8",
    # DEC special graphics that the PC set lacks
    298: "\u259a", 299: "\u2409", 300: "\u240c", 301: "\u240d", 302: "\u240a", 303: "\u2424",
    304: "\u240b", 305: "\u23ba", 306: "\u23bb", 308: "\u23bc", 309: "\u23bd", 310: "\u2260",
}
# Positions the DEC tables name whose character is not known: left unassigned.
RESERVED = {275, 289, 307}

HOST_PAGES = [
    ("437", "cp437"), ("850", "cp850"), ("852", "cp852"), ("1250", "cp1250"), ("1251", "cp1251"),
    ("1252", "cp1252"), ("1253", "cp1253"), ("1254", "cp1254"), ("8859-1", "latin_1"),
    ("8859-2", "iso8859_2"), ("8859-5", "iso8859_5"), ("8859-7", "iso8859_7"),
    ("8859-9", "iso8859_9"), ("8859-15", "iso8859_15"), ("KOI8-R", "koi8_r"),
]
# The order in which the host pages' characters take the positions after the fixed ones:
# Western, Central European, Turkish, Cyrillic, Greek. All of them find a position.
LETTER_ORDER = ["1252", "8859-1", "8859-15", "850", "1250", "8859-2", "852", "1254", "8859-9",
                "1251", "KOI8-R", "8859-5", "1253", "8859-7", "437"]


def _span(first, last):
    return "".join(chr(c) for c in range(first, last + 1))


# Characters real full-screen programs print in a UTF-8 locale (man, less, htop, mc, dialog,
# vim and the like) that neither the PC set nor a host page holds, most used first. They take
# the positions the host pages leave; each one that finds none must have a FALLBACK.
PROGRAM_CHARS = (
    "\u2501\u2503\u250f\u2513\u2517\u251b\u2523\u252b\u2533\u253b\u254b"  # heavy lines, corners, tees, cross
    + "\u256d\u256e\u256f\u2570"                       # rounded corners
    + "\u2504\u2506"                                     # dashed lines
    + "\u2581\u2582\u2583\u2585\u2586\u2587"              # block eighths: bar graphs
    + "\u2589\u258a\u258b\u258d\u258e\u258f"              # and progress bars
    + "\u2010\u2011\u2012\u2032\u2033"                    # hyphen, non-breaking hyphen, figure dash, primes
    + "\u21b5\u21d2\u21d0"                               # return, double arrows
    + "\u25b6\u25c0\u25bd\u25b3\u25b7\u25c1"              # triangles
    + "\u25a1\u25aa\u25ab\u25cf\u25c6\u25c7\u25c9\u2605"     # squares, circles, diamonds, star
    + "\u2212"                                           # minus
    + "\u2713\u2714\u2717\u2718"                         # check marks
)

# Program characters without a position, shown as the nearest character that has one:
# (characters, the character they are shown as). These entries go only into the Unicode ->
# code direction; the code's own character stays the lowest that maps to it, so the
# reverse table gives every position its one character (checked below).
FALLBACK = [
    # box drawing: heavy/light mixes as the light line, the other dashes as the light dash,
    # half lines as the whole line
    ("\u250d\u250e", "\u250c"), ("\u2511\u2512", "\u2510"), ("\u2515\u2516", "\u2514"),
    ("\u2519\u251a", "\u2518"), (_span(0x251D, 0x2522), "\u251c"), (_span(0x2525, 0x252A), "\u2524"),
    (_span(0x252D, 0x2532), "\u252c"), (_span(0x2535, 0x253A), "\u2534"),
    (_span(0x253D, 0x254A), "\u253c"),
    ("\u2505\u2508\u2509\u254c\u254d", "\u2504"), ("\u2507\u250a\u250b\u254e\u254f", "\u2506"),
    ("\u2574\u2576\u257c\u257e", "\u2500"), ("\u2575\u2577\u257d\u257f", "\u2502"),
    ("\u2578\u257a", "\u2501"), ("\u2579\u257b", "\u2503"),
    ("\u2571", "/"), ("\u2572", "\\"), ("\u2573", "X"),
    # block elements: quadrants and eighth lines as the half or whole block
    ("\u2594\u2598\u259d", "\u2580"), ("\u2596\u2597", "\u2584"), ("\u2595", "\u2590"),
    ("\u2599\u259b\u259c\u259f", "\u2588"), ("\u259e", "\u259a"),
    # punctuation
    ("\u2043", "-"), ("\u2016", "|"), ("\u201b", "\u2018"), ("\u201f", "\u201c"),
    ("\u2023", "\u2022"), ("\u2024", "."), ("\u2027", "\u00b7"), ("\u2034", "\u2033"), ("\u2035", "`"),
    ("\u203e", "\u00af"), ("\u2044", "/"),
    # arrows as the plain arrow
    ("\u219a\u219e\u21a2\u21a4\u21a9\u21ab\u21b0\u21b2\u21c7\u21e0\u21e4\u21e6\u27f5\u2b05", "\u2190"),
    ("\u2196\u2197\u21a5\u21c8\u21d1\u21e1\u21e7\u2b06", "\u2191"),
    ("\u219b\u21a0\u21a3\u21a6\u21aa\u21ac\u21b1\u21b3\u21c9\u21e2\u21e5\u21e8\u27f6\u2794\u279c\u2b95", "\u2192"),
    ("\u2198\u2199\u21a7\u21b4\u21ca\u21d3\u21e3\u21e9\u2b07", "\u2193"),
    ("\u21c4\u21c6\u21d4\u27f7\u27fa", "\u2194"), ("\u21c5\u21d5", "\u2195"),
    ("\u21da\u27f8", "\u21d0"), ("\u21db\u27f9", "\u21d2"),
    # geometric shapes
    ("\u25a2\u25ad\u25af\u25fb\u2610\u2b1c", "\u25a1"), ("\u25a3\u25ae\u25fc\u2611\u2612\u2b1b", "\u25a0"),
    ("\u25fd", "\u25ab"), ("\u25fe", "\u25aa"),
    ("\u25b4", "\u25b2"), ("\u25b5", "\u25b3"), ("\u25b8", "\u25b6"), ("\u25b9\u25bb", "\u25b7"),
    ("\u25be", "\u25bc"), ("\u25bf", "\u25bd"), ("\u25c2", "\u25c0"), ("\u25c3\u25c5", "\u25c1"),
    ("\u25c8\u2726", "\u25c6"), ("\u25ca\u2727", "\u25c7"),
    ("\u25cc\u25cd\u25ce\u25e6\u25ef", "\u25cb"), ("\u25d0\u25d1\u25d2\u25d3\u2b24", "\u25cf"),
    ("\u2606\u2b50", "\u2605"),
    # mathematical signs
    ("\u2213", "\u00b1"), ("\u2217\u2731", "*"), ("\u2215", "/"), ("\u2216", "\\"), ("\u2223", "|"),
    ("\u223c", "~"), ("\u2266\u2a7d", "\u2264"), ("\u2267\u2a7e", "\u2265"), ("\u2262", "\u2260"),
    ("\u226a", "\u00ab"), ("\u226b", "\u00bb"), ("\u22c5", "\u00b7"), ("\u2218", "\u00b0"),
    ("\u2211", "\u03a3"), ("\u220f", "\u03a0"), ("\u2206", "\u0394"),
    ("\u2308\u230a", "["), ("\u2309\u230b", "]"), ("\u27e8", "<"), ("\u27e9", ">"),
    # check marks and crosses
    ("\u2715\u2716", "\u00d7"), ("\u274c", "\u2717"), ("\u271a", "+"),
]

# Built-in DEC tables (bytes -> codes), as the engine holds them.
DSG_UPPER = [544, 516, 810, 811, 812, 813, 814, 760, 753, 815, 816, 729, 703, 730, 704, 709, 817,
             818, 708, 820, 821, 707, 692, 705, 706, 691, 755, 754, 739, 822, 668, 761, 544]
VT100_UPPER = [544, 516, 689, 811, 812, 813, 814, 760, 753, 815, 816, 729, 703, 730, 704, 709, 817,
               818, 708, 820, 821, 707, 692, 705, 706, 691, 755, 754, 739, 759, 668, 761, 544]
DMN = [544, 685, 667, 668, 544, 669, 544, 533, 804, 772, 678, 686, 544, 544, 544, 544,
       760, 753, 765, 774, 544, 742, 532, 761, 1098, 777, 679, 687, 684, 683, 544, 680,
       768, 769, 770, 779, 654, 655, 658, 640, 780, 656, 781, 782, 783, 784, 785, 786,
       544, 677, 788, 789, 790, 791, 665, 805, 792, 793, 803, 794, 666, 806, 544, 737,
       645, 672, 643, 797, 644, 646, 657, 647, 650, 642, 648, 649, 653, 673, 652, 651,
       544, 676, 661, 674, 659, 798, 660, 807, 834, 663, 675, 662, 641, 664, 544, 544]


def dsg():
    t = [0] * 256
    for b in range(32, 95):
        t[b] = FIRST + b
    t[48], t[64], t[80] = 760, 768, 787
    for b in range(95, 128):
        t[b] = DSG_UPPER[b - 95]
    return t


def vt100():
    t = [0] * 256
    for b in range(95, 128):
        t[b] = VT100_UPPER[b - 95]
    return t


def dmn():
    t = [0] * 256
    for b in range(32, 128):
        t[b] = DMN[b - 32]
    return t


def base_set():
    chars = [None] * COUNT
    for i in range(1, 32):
        chars[i] = PC_GLYPHS[i - 1]
    for i in range(32, 127):
        chars[i] = chr(i)
    chars[127] = "\u2302"
    for i in range(128, 256):
        chars[i] = bytes([i]).decode("cp437")
    for pos, ch in FIXED.items():
        chars[pos] = ch
    free = [p for p in range(256, COUNT) if chars[p] is None and p not in RESERVED]
    codecs = dict(HOST_PAGES)

    def page_chars(name):
        for b in range(32, 256):
            try:
                ch = bytes([b]).decode(codecs[name])
            except UnicodeDecodeError:
                continue
            if not 0x7F <= ord(ch) < 0xA0:  # C1 controls
                yield ch

    # Every character of every host page first, then the program characters while
    # positions are free.
    taken = set(c for c in chars if c)
    host = [ch for name in LETTER_ORDER for ch in page_chars(name) if ch not in taken]
    host = list(dict.fromkeys(host))
    if len(host) > len(free):
        sys.exit("codepage_dat: %d host-page characters for %d positions" % (len(host), len(free)))
    taken.update(host)
    program = [ch for ch in dict.fromkeys(PROGRAM_CHARS) if ch not in taken]
    wanted = host + program[:len(free) - len(host)]
    for pos, ch in zip(free, wanted):
        chars[pos] = ch
    return chars


def fallbacks(chars):
    """Unicode -> the code of the nearest character with a position, for FALLBACK."""
    code_of = {ch: FIRST + i for i, ch in enumerate(chars) if ch}
    table = {}
    for sources, target in FALLBACK:
        if target not in code_of:
            sys.exit("codepage_dat: fallback target U+%04X has no position" % ord(target))
        for ch in sources:
            if ch in code_of or ch in table:
                sys.exit("codepage_dat: U+%04X has a position or a second fallback" % ord(ch))
            # The reverse table keeps the lowest character of a code.
            if ord(ch) < ord(target):
                sys.exit("codepage_dat: fallback U+%04X lies below its target U+%04X" % (ord(ch), ord(target)))
            table[ch] = code_of[target]
    missing = [ch for ch in PROGRAM_CHARS if ch not in code_of and ch not in table]
    if missing:
        sys.exit("codepage_dat: program characters without a position or fallback: %s"
                 % " ".join("U+%04X" % ord(ch) for ch in missing))
    return table


class Iconv:
    """glibc's iconv(3), one character at a time."""

    def __init__(self, to, frm):
        import ctypes
        import ctypes.util
        self.ct = ctypes
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_char_p),
                                                         ctypes.POINTER(ctypes.c_size_t)] * 2
        self.handle = self.libc.iconv_open(to.encode(), frm.encode())
        if self.handle in (None, ctypes.c_void_p(-1).value):
            sys.exit("codepage_dat: glibc iconv has no converter from %s to %s" % (frm, to))

    def __call__(self, data):
        """The converted bytes, or None when data is not one whole convertible sequence."""
        ct = self.ct
        self.libc.iconv(self.handle, None, None, None, None)  # initial state
        src = ct.create_string_buffer(data, len(data))
        dst = ct.create_string_buffer(16)
        inp, outp = ct.c_char_p(ct.addressof(src)), ct.c_char_p(ct.addressof(dst))
        inleft, outleft = ct.c_size_t(len(data)), ct.c_size_t(16)
        r = self.libc.iconv(self.handle, ct.byref(inp), ct.byref(inleft), ct.byref(outp), ct.byref(outleft))
        if r == ct.c_size_t(-1).value or inleft.value:
            return None
        return dst.raw[:16 - outleft.value]


# The double-byte pages: section names, glibc's converter, and the byte sequences tried.
CJK_PAGES = [
    ("GB2312", "Unicode To GB2312", "GB2312 To Unicode", "GB2312"),
    ("Big5", "Unicode To Big5", "Big5 To Unicode", "BIG5"),
    ("Shift-JIS", "Unicode to SJIS", "SJIS To Unicode", "SJIS"),
]


def cjk_table(charset):
    """(page code -> Unicode) for every double-byte code and, for Shift-JIS, the one-byte
    katakana, as glibc converts them; characters outside the 16-bit plane are left out."""
    decode = Iconv("UCS-2BE", charset)
    table = {}
    singles = range(0xA1, 0xE0) if charset == "SJIS" else []
    for b in singles:
        u = decode(bytes([b]))
        if u and len(u) == 2:
            table[b] = int.from_bytes(u, "big")
    for lead in range(0x81, 0x100):
        for trail in range(0x40, 0x100):
            u = decode(bytes([lead, trail]))
            if u and len(u) == 2:
                table[lead * 256 + trail] = int.from_bytes(u, "big")
    return table


def cjk_sections(w):
    for _, to_page, from_page, charset in CJK_PAGES:
        page_of = {}
        encode = Iconv(charset, "UCS-2BE")
        table = cjk_table(charset)
        for u in sorted(set(table.values())):
            # The page's own choice where two codes give one character.
            b = encode(u.to_bytes(2, "big"))
            if b and len(b) <= 2:
                page_of[u] = int.from_bytes(b, "big")
        w("[%s.uni]" % to_page)
        for u in sorted(page_of):
            w("%d=%d" % (u, page_of[u]))
        w("")
        w("[%s.uni]" % from_page)
        for code in sorted(table):
            w("%d=%d" % (code, table[code]))
        w("")


def main():
    chars = base_set()
    code_of = {ch: FIRST + i for i, ch in enumerate(chars) if ch}
    out = []
    w = out.append
    w("; Code-page file of the character modes, generated by scripts/gen/codepage_dat.py.")
    w("; Do not edit: change the script and generate it again.")
    w("; Character code c is position c - 512 of the base set; see the script for its layout.")
    w("")
    w("[Unicode2TCS.uni]")
    for ch, code in sorted({**code_of, **fallbacks(chars)}.items(), key=lambda kv: ord(kv[0])):
        w("%d=%d" % (ord(ch), code))
    w("")
    # The default section: the built-in tables.
    w("[.cpi]")
    for b in range(256):
        w("%d=%d" % (b, 757 if b == 21 else FIRST + b))
    w("")
    w("[.cpo]")
    for i in range(COUNT):
        v = (245 if i == 21 else i) if i < 256 else 0
        w("%d=%d" % (FIRST + i, v))
    w("")
    for name, codec in HOST_PAGES:
        w("[%s.cpi]" % name)
        for b in range(256):
            if b < 32 or b == 127:
                w("%d=%d" % (b, FIRST + b))  # controls keep their glyph positions
                continue
            try:
                ch = bytes([b]).decode(codec)
            except UnicodeDecodeError:
                continue
            if ch in code_of:
                w("%d=%d" % (b, code_of[ch]))
        w("")
        w("[%s.cpo]" % name)
        for i in range(COUNT):
            ch = chars[i]
            if not ch:
                continue
            try:
                v = ch.encode(codec)[0]
            except UnicodeEncodeError:
                v = ord("?")  # no such character on the host
            w("%d=%d" % (FIRST + i, v))
        w("")
    for name, table in (("VT200 Special Graphics Mapping", dsg()), ("VT200 Multinational Mapping", dmn()),
                        ("VT100 Special Graphics Mapping", vt100())):
        w("[%s.cpi]" % name)
        for b in range(256):
            if table[b]:
                w("%d=%d" % (b, table[b]))
        w("")
    # Font tables: the first whose byte is not 0 draws the character.
    # Byte 255 of a font table read from the file means "not in this font": position 255
    # (no-break space) goes to the third table.
    w("[STD TERM TCS1.cpo]")
    for i in range(1, 255):
        w("%d=%d" % (FIRST + i, i))
    w("")
    # The other two faces: each byte stands for the Unicode character of its position.
    for name, positions in (("STD TERM TCS2.cpo", range(256, 510)), ("STD TERM TCS3.cpo", [*range(510, COUNT), 255])):
        w("[%s]" % name)
        for b, i in enumerate(positions, 1):
            if chars[i]:
                w("%d=%d" % (FIRST + i, b))
        w("")
    if "--cjk" in sys.argv[1:]:
        cjk_sections(w)
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
