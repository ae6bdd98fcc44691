#!/usr/bin/env python3
"""Prints the default EBCDIC tables of the IBM emulation as C++ initialisers.

us_ebc_asc: code page 037 to ISO 8859-1 for 0x40..0xFF, except 0x41 and 0xFF (blank)
and 0xCA (hyphen); 0x00..0x3F are blanks except SO/SI (kept) and the duplicate mark 0x1C,
which shows as an asterisk.
us_asc_ebc: ISO 8859-1 to code page 037 for 0x20..0x7E and 0xA1..0xFF (soft hyphen to
0x60); controls and DEL to 0x00; of 0x80..0xA0 only the Windows-1252 typographic marks.
"""

def ebc_asc():
    t = []
    for b in range(256):
        if b < 0x40:
            t.append({0x0E: 0x0E, 0x0F: 0x0F, 0x1C: 0x2A}.get(b, 0x20))
        elif b in (0x41, 0xFF):
            t.append(0x20)
        elif b == 0xCA:
            t.append(0x2D)
        else:
            t.append(ord(bytes([b]).decode('cp037')))
    return t

def asc_ebc():
    punct = {0x82: 0x6B, 0x84: 0x7F, 0x88: 0xB0, 0x91: 0x7D, 0x92: 0x7D, 0x93: 0x7F,
             0x94: 0x7F, 0x95: 0xB3, 0x96: 0xCA, 0x98: 0xA1}
    t = []
    for c in range(256):
        if c < 0x20 or c == 0x7F:
            t.append(0)
        elif 0x80 <= c <= 0xA0:
            t.append(punct.get(c, 0))
        elif c == 0xAD:
            t.append(0x60)
        else:
            t.append(chr(c).encode('cp037')[0])
    return t

def emit(name, t):
    print(f"const uint8_t {name}[256] = {{")
    for row in range(16):
        vals = ", ".join(f"0x{v:02X}" for v in t[row * 16:row * 16 + 16])
        print(f"    /* {row:X}0 */ {vals},")
    print("};")

emit("us_ebc_asc", ebc_asc())
print()
emit("us_asc_ebc", asc_ebc())
