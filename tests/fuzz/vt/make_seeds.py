#!/usr/bin/env python3
# Writes the seed programs of fuzz_vt (tests/fuzz/corpus/vt): each is the three header
# bytes and then steps, encoded as fuzz_vt.cpp reads them; the names below are the
# entries of its tables. Each seed covers one group of pieces (margins, the status line,
# wide characters, line sizes, edges, insert mode, resizes, strings); the fuzzer combines
# them.
#   python3 tests/fuzz/vt/make_seeds.py tests/fuzz/corpus/vt
import os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
MOVES = ["A","B","C","D","E","F","G","H","f","`","a","d","e","@","P","X","L","M","I","Z","S","T","b","K","J"]
CSI = ["@","A","B","C","D","E","F","G","H","f","I","J","K","L","M","P","S","T","X","Z","`","a","b","c",">c","=c","d","e","g","i","?i","m","<m","n","?n","r","s","u","$u","&u","$v","$w","'w","$x","$z","${","$p","?$p","\"p","!p","\"q","$}","$~","&~","?J","?K","=C","=E","=F","=G","=H","=I","=s"," q","t","*x","#p","'}","'~","q"]
MODES = ["2","4","12","20","?1","?2","?3","?5","?6","?7","?8","?18","?19","?25","?40","?42","?45","?47","?66","?67","?69","?95","?1047","?1048","?1049","?2004"]
CHARS = ["wide","emoji","fullwidth","hangul","comb","ecomb","circle","zwj","vs","eacute","box","cut","cont","overlong","surr","big","a9","W"]
CTRL = ["\b","\t","\n","\v","\f","\r","SO","SI","CAN","SUB","ENQ","BEL","DEL","IND","NEL","RI","DECSC","DECRC","HTS","RIS","DECKPAM","DECKPNM","IND8","NEL8","HTS8","RI8","SS2","SS3","ESCN","ESCO","DECID","ESCR"]
# The parameter table (param in fuzz_vt.cpp).
P = dict(default=0, zero=1, one=2, two=3, rows=4, cols=5, rows1=6, cols1=7, rowsm=8, colsm=9, p24=10, p25=11, p26=12, p80=13, p81=14, p132=15, p999=16, p65535=17, big=18)
def raw(b, mode=0): return bytes([mode, len(b)]) + b
def move(key, *ps, eight=False):
    assert 1 <= len(ps) <= 2
    return bytes([0x30 | (len(ps)-1) | (2 if eight else 0), MOVES.index(key)] + [P[p] for p in ps])
def csi(key, *ps, eight=False): return bytes([0x40 | len(ps) | (8 if eight else 0), CSI.index(key)] + [P[p] for p in ps])
def mode(m, on, m2=None):
    op = 0x60 | (2 if on else 0) | (1 if m2 else 0)
    return bytes([op, MODES.index(m)] + ([MODES.index(m2)] if m2 else []))
SPARAM = ["", "0", "1", "2"]
def status(final, p, eight=False):  # final "~" (DECSSDT) or "}" (DECSASD)
    return bytes([0x70 | (1 if final == "}" else 0) | (SPARAM.index(p) << 1) | (8 if eight else 0)])
def char(c, times=1): return bytes([0x80 | (times-1), CHARS.index(c)])
def linesize(i): return bytes([0x90 | i])
def margins(lr, *ps, lrmm=False):
    return bytes([0xA0 | (1 if lrmm else 0) | (2 if lr else 0) | (len(ps) << 2)] + [P[p] for p in ps])
def ctrl(c): return bytes([0xB0, CTRL.index(c)])
def edge(route, c, times=1, *ps):
    return bytes([0xC0 | route | ((times-1) << 2)] + [P[x] for x in ps] + [CHARS.index(c)])
def string(i): return bytes([0xD0, i])
def resize(b=None, switch=None):
    if switch is not None: return bytes([0xE1 | (switch << 1)])
    return bytes([0xE0, b])
def key(k): return bytes([0xF0, k])
VT320, VT420, VT100, ANSI, SCO, LINUX = 0, 9, 4, 6, 8, 10
def seed(name, emu, utf8, size, *steps, pages=False):
    open(os.path.join(out, name), "wb").write(bytes([emu | (0x80 if pages else 0), 1 if utf8 else 0, size]) + b"".join(steps))
seed("seed-region", VT100, True, 0, margins(False, "p999", "rowsm"), mode("?6", True), move("H", "rows", "cols"),
     raw(b"hello\x1bD\x1bM"), csi("L", "p999"), move("H", "zero", "p81"), csi("J", "two"), margins(False, "two", "rows"),
     move("B", "p999"), ctrl("\n"), ctrl("IND"), ctrl("RI"), move("A", "p999"), ctrl("RI"), move("d", "rows1"),
     csi("M", "p25"), csi("S", "rows"), csi("T", "p999"), mode("?6", False), margins(False), move("H", "p999", "p999"),
     ctrl("NEL"), ctrl("\n"), edge(2, "W"), edge(0, "eacute", 1, "cols"), edge(1, "W", 1, "rows", "cols1"), pages=True)
seed("seed-lrmargins", VT420, True, 2, margins(True, "two", "colsm", lrmm=True), mode("?6", True), move("G", "cols1"),
     raw(b"abc"), csi("@", "p132"), csi("$x", "p65535", "one", "one", "rows", "cols1"), move("a", "p999"),
     edge(2, "eacute", 2), edge(0, "W", 1, "cols"), edge(3, "box", 2, "p999"), csi("P", "p999"), csi("X", "cols1"),
     csi("$v", "one", "one", "rows", "cols", "one", "two", "two", "one"), csi("$z", "zero", "zero", "p999", "p999"),
     mode("4", True), edge(2, "W", 3), mode("4", False), mode("?69", False), edge(0, "W", 1, "cols1"), pages=True)
seed("seed-status", VT320, True, 0, status("~", "2"), status("}", "1"), raw(b"on the status line"), move("G", "colsm"),
     raw(b"12:00"), edge(2, "W"), ctrl("\r"), ctrl("\n"), ctrl("\t"), csi("K", "zero"), status("}", "0"),
     status("~", "0"), raw(b"main"), status("}", "", eight=True), move("G", "one"), status("~", "1"),
     status("}", "2"), csi("P", "p999"), edge(0, "eacute", 1, "p80"), status("}", "0"),
     status("~", ""), move("H", "rows", "one"), raw(b"last row"), ctrl("\n"), status("~", "0"))
seed("seed-wide", VT420, True, 0, char("wide", 2), char("ecomb"), char("emoji"), char("zwj"), char("cut"), edge(2, "W"),
     edge(1, "comb", 1, "rows", "cols"), edge(0, "wide", 2, "cols"), edge(3, "W", 1, "p999"), char("W"),
     char("comb"), char("hangul", 4), edge(0, "emoji", 1, "colsm"), edge(1, "fullwidth", 1, "rows", "cols1"),
     mode("?7", False), edge(0, "wide", 2, "cols"), edge(2, "hangul"), mode("?7", True), mode("4", True),
     edge(0, "wide", 1, "colsm"), edge(2, "emoji"), char("vs"), char("circle"), mode("4", False), csi("b", "p999"),
     edge(3, "surr", 1, "p999"), edge(3, "overlong", 1, "one"), char("big"), char("cont"), char("a9"))
seed("seed-lines", VT320, True, 1, linesize(3), edge(2, "wide"), linesize(0), raw(b"top"), ctrl("\n"), linesize(1),
     linesize(4), linesize(2), linesize(3), edge(0, "wide", 1, "p81"), ctrl("\n"), linesize(4), edge(2, "emoji"),
     ctrl("\n"), linesize(3), edge(3, "W", 2, "p999"), edge(0, "comb", 1, "cols"), csi("@", "p999"),
     move("H", "rows", "one"), linesize(3), edge(1, "hangul", 1, "rows1", "cols1"), margins(False, "one", "rows"),
     ctrl("\n"), ctrl("RI"))
seed("seed-edges", 2, False, 1, move("H", "rows1", "cols1"), raw(b"x"), move("d", "p25"),
     move("G", "p999"), move("a", "big"), csi("?J", "two"), move("A", "p65535"), move("e", "p999"), move("`", "cols1"),
     move("E", "p999"), move("F", "p999"), move("I", "p999"), move("Z", "p999"), move("C", "big"), move("D", "big"),
     move("H", "p25", "p80"), raw(b"yz"), move("f", "p26", "p81"), move("H", "zero", "zero"), ctrl("\b"), ctrl("\t"))
seed("seed-insert", VT100, True, 5, mode("4", True), edge(2, "eacute"), raw(b"ins"), mode("?7", False, "2"), edge(0, "W", 3, "cols1"),
     ctrl("\t"), csi("g", "two"), ctrl("HTS"), csi("Z", "p80"), csi("b", "p999"), mode("?7", True), edge(0, "W", 2, "cols"),
     csi("I", "p999"), csi("@", "cols"), csi("P", "colsm"), mode("2", False), csi("g", "p999"), edge(2, "box", 4))
seed("seed-resize", VT320, True, 6, resize(0x85), raw(b"text"), resize(switch=1), move("H", "rows", "cols"),
     resize(3), key(0x41), resize(switch=0), resize(1), resize(4), edge(2, "W"), resize(2), resize(0xC7),
     mode("?3", True), mode("?3", False), resize(0))
seed("seed-sgr", ANSI, True, 0x22, raw(b"\x1b[1;31;44mA\x1b[0m\x1b#6wide\x1b#8\x1b(0lqk\x1b(B\xe2\x94\x80\xc3"))
seed("seed-sco", SCO, False, 0x10, raw(b"\x1bQ0|ab^c|\x1b[=4F\x1b[2;4;1m\x1b[65g\x0c"))
seed("seed-udk", VT320, False, 0x30, raw(b"\x1bP0;1|17/4142;18/43\x1b\\\x1b[?25n\x1b[1$w\x1b[2$w"))
seed("seed-strings", LINUX, True, 0, string(17), string(21), string(23), string(0), raw(b"\x0eab\x0f"), string(24))
