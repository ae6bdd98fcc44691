#!/usr/bin/env python3
"""Generates bundle/codepage.dat, the code-page file of the character modes.

The file is ini text; each section is one translation table:
  NAME.cpi  host byte -> character code (index 0-255 = value)
  NAME.cpo  character code -> byte (index 512-1119 = value)
  NAME.uni  Unicode -> character code (index 0-65535 = value)

Character code c stands for position c - 512 of the base character set defined here:
  0-255    the IBM PC set (code page 437) with its graphic glyphs for 1-31 and 127,
  256-607  the characters the built-in DEC tables name at fixed positions (accented
           capitals, DEC graphics), then further Latin, Greek and Cyrillic letters and
           symbols of the common host code pages, in a fixed order.
Every assigned position has exactly one Unicode character, so "Unicode2TCS" and its
reverse agree.

Sections:
  Unicode2TCS.uni                       the base set's Unicode mapping
  .cpi / .cpo                           the default host code page (no name configured),
                                        equal to the built-in tables
  437 850 852 1250 1251 1252 1253 1254 8859-1 8859-2 8859-5 8859-7 8859-9 8859-15 KOI8-R
                                        host code pages (.cpi and .cpo)
  VT200 Special Graphics Mapping.cpi, VT200 Multinational Mapping.cpi,
  VT100 Special Graphics Mapping.cpi    the DEC sets, equal to the built-in tables
  STD TERM TCS1.cpo                     font table: the PC glyph font (byte = position)
  STD TERM TCS2.cpo                     font table: ISO 8859-1 font
  STD TERM TCS3.cpo                     font table: DEC special graphics font

Run from the repository root:  python3 scripts/gen/codepage_dat.py > bundle/codepage.dat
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
    taken = set(c for c in chars if c)
    # The printable characters of the host pages, in page order, fill the free positions.
    wanted = []
    for _, codec in HOST_PAGES:
        for b in range(32, 256):
            try:
                ch = bytes([b]).decode(codec)
            except UnicodeDecodeError:
                continue
            if ord(ch) < 0xA0 and ord(ch) >= 0x7F:
                continue  # C1 controls
            if ch not in taken and ch not in wanted:
                wanted.append(ch)
    free = [p for p in range(256, COUNT) if chars[p] is None and p not in RESERVED]
    if len(wanted) > len(free):
        sys.exit("base set overflow: %d characters for %d positions" % (len(wanted), len(free)))
    for pos, ch in zip(free, wanted):
        chars[pos] = ch
    return chars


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
    for ch in sorted(code_of, key=ord):
        w("%d=%d" % (ord(ch), code_of[ch]))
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
    w("[STD TERM TCS1.cpo]")
    for i in range(1, 256):
        w("%d=%d" % (FIRST + i, i))
    w("")
    w("[STD TERM TCS2.cpo]")
    for i in range(256, COUNT):
        ch = chars[i]
        if ch and 0xA0 <= ord(ch) <= 0xFF:
            w("%d=%d" % (FIRST + i, ord(ch)))
    w("")
    dec_font = {"\u259a": 0x61, "\u2409": 0x62, "\u240c": 0x63, "\u240d": 0x64, "\u240a": 0x65,
                "\u2424": 0x68, "\u240b": 0x69, "\u23ba": 0x6F, "\u23bb": 0x70, "\u23bc": 0x72,
                "\u23bd": 0x73, "\u2260": 0x7C}
    w("[STD TERM TCS3.cpo]")
    for ch, b in sorted(dec_font.items(), key=lambda kv: kv[1]):
        w("%d=%d" % (code_of[ch], b))
    w("")
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
