// The character engine's session record `te`: screen model (cell buffer, line
// attributes, pages, scroll-back), emulation state, colour-attribute tables,
// translation tables, printer slots and the state of the video bridge.
//
// One record serves a whole session. The runtime, the screens and the emulations read
// and write its fields directly; the operations that keep them consistent are declared
// in screen.h, scrollback.h and printer.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/te/te/apphooks.h"

namespace bv {

struct te;
struct VidBridge;  // lib/te/vid/vid_bridge.h

// One screen cell: character in bits 0-10, flags and attribute class above, colour
// indexes in the top byte (see the constants below).
using tecell = uint32_t;

constexpr int kTeMaxRows = 250;
constexpr int kTeMaxCols = 132;
constexpr int kTeMaxPages = 7;
constexpr int kTePrnSlots = 6;
constexpr int kTePrgKeys = 48;
constexpr int kTeColorEntries = 17;

// Cell bits.
constexpr tecell kCellCharMask = 0x7FF;
constexpr tecell kCellCodeMask = 0xFFF;        // the character's code, without the flags below
constexpr tecell kCellTranslated = 0x1000;
// A character two columns wide takes two cells: the first holds it with kCellWide, the
// second the same character with kCellWideRight. A half alone never stays in a row.
constexpr tecell kCellWide = 0x2000;
constexpr tecell kCellWideRight = 0x4000;
constexpr tecell kCellWideBits = kCellWide | kCellWideRight;
constexpr tecell kCellLowMask = 0xFFFF;        // character bits an attribute never holds
constexpr tecell kCellInvisible = 0x10000;
// What a printer takes of a cell: the character, translated or not, and whether it shows.
constexpr tecell kCellPrintBits = kCellCodeMask | kCellTranslated | kCellInvisible;
constexpr tecell kCellEraseProtect = 0x20000;
constexpr tecell kCellEmbedded = 0x40000;
constexpr tecell kCellProtected = 0x80000;
constexpr tecell kCellBold = 0x100000;
constexpr tecell kCellUnderline = 0x200000;
constexpr tecell kCellBlink = 0x400000;
constexpr tecell kCellReverse = 0x800000;
constexpr tecell kCellClassMask = 0xF00000;
constexpr tecell kCellColorMask = 0xFF000000;
constexpr tecell kCellBlank = 0x20;

// Line attributes: size in the low nibble, continuation bit.
constexpr uint8_t kLineSizeMask = 0x0F;
constexpr uint8_t kLineDoubleWidth = 1;
constexpr uint8_t kLineDoubleTop = 2;
constexpr uint8_t kLineDoubleBottom = 3;
constexpr uint8_t kLineContinued = 0x40;

// Feature flags of the bound variant (`te.features`).
constexpr uint32_t kFeatFixedRows = 0x3;
constexpr uint32_t kFeatDeferredWrap = 0x10;
// Eight-bit character sets (GR, locking shifts into GR); the configured national set
// is the variant's G0 set.
constexpr uint32_t kFeatEightBitSets = 0x20;
constexpr uint32_t kFeatColor = 0x400;
constexpr uint32_t kFeatKeepEraseProtect = 0x800;
constexpr uint32_t kFeatEmbeddedOwnAttr = 0x1000;

// The four entry points of an emulation.
struct emproc_s {
  void (*emout)(te* t, int byte);               // one host byte
  const char* (*emkey)(te* t, int key);         // host string of a key, or null
  int (*emblk)(te* t, int code);                // block send: a send type or key code
  int (*eminit)(te* t, const char* name);       // bind a variant: 0, or -1 unknown name
  // Many host bytes in one call, as emout would take them one by one; optional.
  void (*emoutbuf)(te* t, const uint8_t* bytes, int count) = nullptr;
};

// Colour-attribute table entry.
struct tecat {
  uint32_t flags;   // physical flags; 0xFFFFE000 and above: the default table's flags
  uint32_t colour;  // colour byte in bits 24-31; 0xFF000000 the normal colours
};

// Physical flags of a colour-attribute entry.
constexpr uint32_t kPhysBold = 0x10000;
constexpr uint32_t kPhysOverstrike = 0x20000;
constexpr uint32_t kPhysUnderline = 0x40000;
constexpr uint32_t kPhysBlink = 0x80000;
constexpr uint32_t kPhysLineThrough = 0x100000;
constexpr uint32_t kPhysSwap = 0x200000;
constexpr uint32_t kPhysBright = 0x400000;
constexpr uint32_t kPhysNormal = 0x800000;
constexpr uint32_t kPhysUseDefault = 0xFFFFE000;

// A block of cells shared by the page that draws from it and, for page 0, the
// scroll-back lines that live in the same block.
using CellBlock = std::shared_ptr<tecell[]>;

// Page save record.
struct tepage {
  tecell* rowptr[kTeMaxRows] = {};
  tecell* cellbuf = nullptr;
  tecell* cellend = nullptr;
  uint8_t lineattr[kTeMaxRows] = {};
  int32_t stride = 0;
  int32_t cellbytes = 0;
  int32_t row = 0, col = 0;
  uint32_t attr = 0;
  int32_t hmin = 0, hmax = 0;
  CellBlock block;  // owns the page's cells
};

// Printer slot.
struct teprn {
  int32_t state = 0;      // 0 closed, 1 open and idle, 4 printing, 8 held
  int32_t type = 0;       // 0 none, 1 print file, 4 print job of the runtime
  uint32_t flags = 0;
  uint32_t openflags = 0; // 1 append, 2 overwrite, 8 close after print, 0x10 binary
  uint8_t ignorestop = 0;
  int32_t stopmode = 0;   // bit 0 key releases, bit 1 time-out releases
  char* name = nullptr;   // file-name template (owned, lsetstr)
  int32_t pause = 0;
  void* printer = nullptr;
  int32_t lines = 0;
  int32_t columns = 0;
  int32_t spare = 0;
  void* file = nullptr;   // the slot's open print file (FILE*, owned)
  int64_t filesize = 0;   // bytes in the open print file; past kPrintFileLimit once told full
  uint8_t refusedtold = 0;  // the person was told that the slot's file is not the configuration's own
  char* filename = nullptr;  // the bare name of the file the slot last opened (owned, lsetstr)
  uint8_t failtold = 0;      // the person was told that the slot's file took no more or could not be opened;
                             // again once a print goes into a file
};

// Slot states and printer-controller requests.
enum : int32_t {
  kPrnClosed = 0,
  kPrnStop = 1,
  kPrnOpen = 1,
  kPrnPrinting = 4,
  kPrnHeld = 8,
  kPrnRelease = 16,
};
enum : int32_t { kPrnTypeNone = 0, kPrnTypeFile = 1, kPrnTypeJob = 4 };
enum : uint32_t { kPrnAppend = 1, kPrnOverwrite = 2, kPrnCloseAfter = 8, kPrnBinary = 0x10 };

// Font slot of the video bridge.
struct tefontslot {
  uint8_t spare = 0;
  int32_t cellw = 0, cellh = 0;
  char face[32] = {};
  uint8_t* table = nullptr;  // character code to font byte (type 1 table)
  int32_t style = 0;
  void* fonts[6] = {};
  uint8_t keepwidth = 0;
  uint8_t unicode = 0;
};

struct te {
  te();
  ~te();
  te(const te&) = delete;
  te& operator=(const te&) = delete;

  void* hwnd = nullptr;
  const emproc_s* proc = nullptr;
  int32_t active_emulation = 0;
  int32_t emswitch = 0;
  void* disptab = nullptr;
  int32_t selerase = 0;
  int32_t clrtosb = 0;
  teprn prn[kTePrnSlots];
  int32_t prnsel = 0;
  const char* termname = nullptr;
  uint32_t variant = 0;

  // Parser state of the emulations.
  int32_t escstate = 0;
  int32_t finalstate = 0;
  int32_t final = 0;
  char params[80] = {};
  int32_t parmp = 0;

  uint8_t tabs[kTeMaxCols] = {};
  int32_t autowrap = 0;
  int32_t wraptop = 0;
  int32_t keypadapp = 0, cursorapp = 0;
  int32_t regionset = 0;
  int32_t top = 0, bottom = 0;
  int32_t lrmm = 0, originmode = 0;
  int32_t left = 0, right = 0;
  int32_t orgrow = 0, orgcol = 0;

  // Emulation state (VT family and others).
  int32_t saveorgrow = 0, c1mode = 0, send8bit = 0, udklock = 0, dcsstate = 0, nrcmode = 0,
          vt4207mode = 0, pcstate = 0, cursorvis = 0, dcsfinal = 0, savecol = 0, saverow = 0;

  uint32_t attr = 0;
  uint32_t attr0 = 0;
  uint32_t fillattr = 0;
  uint32_t protattr = 0;
  uint32_t wyfill = 0;
  int32_t protect = 0;
  int32_t insert = 0;
  int32_t escarg = 0, keyindex = 0;
  uint32_t sgrattr = 0;

  tecell* rowptr[kTeMaxRows] = {};
  tecell* cellbuf = nullptr;
  tecell* cellend = nullptr;
  tepage* pages[kTeMaxPages] = {};  // owned (see the destructor)
  char* prgkeys[kTePrgKeys] = {};   // owned (lsetstr)
  int32_t stride = 0;
  int32_t cellbytes = 0;
  CellBlock cellblock;              // owns the current page's cells
  uint32_t maskparcopy = 0;
  int32_t autoprint = 0;
  int32_t prfull = 0;
  int32_t prff = 0;
  int32_t blockmode = 0, prtterm = 0, lnm = 0;
  int32_t blinkon = 0;
  int32_t kam = 0;
  int32_t page = 0;
  int32_t attrx = 0;

  // Character-set state.
  int32_t ss = 0, gl = 0, gr = 0, gsets[4] = {}, savegl = 0, savess = 0;

  // ANSI/VT family state (em/ansi*.cpp); the parser fields above (`escstate`,
  // `params`, `parmp`, `final`, `escarg`, `dcsstate`, `c1mode`, `send8bit`, `gsets`
  // ...) are shared with it.
  int32_t u8need = 0;         // UTF-8 continuation bytes still expected
  uint32_t u8value = 0;       // code point built so far
  int32_t u8len = 0;          // length of the sequence being decoded
  int32_t maindispattr = 0;   // attribute of the main display while the status line is active
  int32_t statdispattr = 0;   // attribute of the status line while the main display is active
  tecat maincat[16] = {};     // colour maps of the display that is not active
  tecat statcat[16] = {};
  char ansikeystr[8] = {};    // one-byte or ESC n x key strings
  char key8bit[16] = {};      // 8-bit form of a key string
  int32_t pvals[16] = {};     // the dispatched sequence's parameters as numbers
  int32_t pcount = -1;        // how many are in pvals; -1: read them from `params`
  // End of the ANSI/VT family state.

  uint16_t (*outmap)(te* t, uint16_t ch) = nullptr;
  uint16_t (*outhook)(te* t, uint16_t ch) = nullptr;
  tecat cat[16] = {};
  tecat defcat[16] = {};

  // Scroll-back.
  int32_t sbview = 0;
  int32_t sbhead = -1;
  int32_t sbcount = 0;
  int32_t sbsize = 0;
  int32_t sbsavecol = 0, sbsaverow = 0;
  int32_t sblast = -1;
  int32_t sbwidth = 0;
  int32_t sbcopy = 0;
  std::vector<tecell*> sblines;   // ring of sbsize line pointers
  std::vector<uint8_t> sbattrs;   // their line attributes
  CellBlock sbstore;              // storage of the stored lines
  tecell* sbliverows[kTeMaxRows] = {};
  uint8_t sbliveattr[kTeMaxRows] = {};
  uint8_t sbsavewrap = 0;         // the live cursor's waiting wrap and character just printed,
  bool sbsaveprinted = false;     // kept while scrolled back (a look at the history moves nothing)
  uint32_t sbsaveattr = 0;

  uint8_t brcell = 0;
  uint8_t wrappending = 0;
  bool justprinted = false;   // the cursor has just left a printed character (ansicombine, EmForgetPrinted)
  uint8_t edgecursor = 0;
  int32_t rows = 0, cols = 0;
  int32_t row = 0, col = 0;
  int32_t statline = 0;
  int32_t hidrows = 0, hidcols = 0;
  uint32_t features = 0;
  int32_t hmin = 0, hmax = 0;
  int32_t mode132 = 0;
  int32_t mode132req = 0;
  uint8_t lineattr[kTeMaxRows] = {};
  int32_t bufcols = 0, bufrows = 0;
  int32_t kbdstate = 0, kbdmode = 0;

  // Video state (the video bridge's).
  const VidBridge* vidbridge = nullptr;  // the bridge this record paints through; null: the painting pipeline
  int32_t vidon = 0;
  void* dc = nullptr;
  void* brush = nullptr;
  void* pen = nullptr;
  uint32_t fgrgb = 0, bgrgb = 0;
  uint32_t physcolor = 0;
  int32_t vcol = 0, vrow = 0;
  uint8_t caretshown = 0;
  uint8_t vwrap = 0;
  uint8_t vposdirty = 0;
  uint8_t runctl = 0;
  int32_t maxlf = 0;
  int32_t runlf = 0;
  uint8_t run[1024] = {};
  uint8_t* runp = nullptr;
  // Where the run's controls (tab, line feed, return) stand, in the order they came.
  uint16_t runctlat[sizeof run] = {};  // a control per byte of the run at most
  int32_t runctls = 0;
  int32_t pixy = 0, pixx = 0;
  int32_t runrow = 0, runcol = 0;  // the cell where the run starts
  int32_t caretpos[4] = {};
  int16_t caretw = 0, careth = 0;
  int16_t caretblink = 0;
  int16_t curtype = 0;
  int16_t caretvis = 0;
  int32_t cellw = 0, cellh = 0;
  int32_t basecellw = 0;
  int32_t nfonts = 0;
  tefontslot fonts[21];
  void* curfont = nullptr;
  int32_t curslot = -1;
  int32_t fontdirty = 0;
  int32_t fontlattr = 0;
  int32_t fontbold = 0;
  // The font each character code is drawn with (slot << 8 | font byte), by code - 512:
  // worked out from the slots' tables when first needed after a slot or the line-drawing
  // choice changed. fontpickfor is the vecgraph it was made for, -1 when stale.
  uint16_t fontpick[608] = {};
  int16_t fontpickfor = -1;
  int32_t colw[kTeMaxCols] = {};
  int32_t curlattr = -1;
  uint32_t lastvattr = 0xFFFFFFFF;
  uint32_t lastvcolor = 0;
  uint32_t physattr = 0;
  uint8_t vecgraph = 0;
  int32_t offtop = 0, offleft = 0, offbottom = 0, offright = 0;
  int32_t clienth = 0, clientw = 0;
  int32_t textheight = 0;
  int32_t statrow = 0, statcol = 0, stattype = 0;
  int32_t fontfollows = 0;

  // Serial and auxiliary port settings (carried, not used).
  int32_t speed = 0, parity = 0, databits = 0, stopbits = 0;
  int32_t auxon = 0;
  int32_t auxspeed = 0, auxparity = 0, auxdatabits = 0, auxstopbits = 0;
  uint32_t auxflags = 0;

  int32_t emulation_id = 0;
  int32_t halfdup = 0;
  int32_t charset = 0;
  int32_t wrapset = 0;
  int32_t bsdel = 0;
  char* wru = nullptr;  // owned (lsetstr)
  // The configuration that prints (its file name, owned, lsetstr): the print files it
  // made are its own, and it opens no other existing one.
  char* printowner = nullptr;
  // What was there to tell of print files not noted when the engine last looked
  // (unnotedPrintFilesChanges).
  uint64_t unnotedseen = 0;
  int32_t chardelay = 0;
  int32_t wruchar = 0;
  int32_t npages = 0;
  int32_t sblinesset = 0;
  int32_t crlf = 0;
  int32_t maskpar = 0;
  int32_t destbs = 0;
  int32_t tabblank = 0;
  int32_t wraptopset = 0;
  int32_t fitfont = 0;
  int32_t lastprinttick = 0;
  int32_t castat = 0;
  uint32_t scanflags = 0;
  int32_t fgset[kTeColorEntries] = {};
  int32_t bgset[kTeColorEntries] = {};

  // Translation tables (owned; TCSFreeTbl).
  uint16_t* incp = nullptr;
  uint8_t* vidcp = nullptr;
  uint16_t* kbdcp = nullptr;
  uint8_t* outcp = nullptr;
  uint16_t* altcp[2] = {};
  uint16_t* decsgcp = nullptr;
  uint16_t* decmncp = nullptr;
  uint16_t* vt100sgcp = nullptr;
  uint16_t** keymap = nullptr;  // user key map, owned by the runtime
  uint32_t winsize = 0;
  uint8_t nocolormap = 0;
  void* printjob = nullptr;

  // Blink and status-line state.
  int32_t blinkphase = 0;
  int32_t blinktimer = 0;
  uint32_t blinkmask = 0;
  int32_t savecurtype = 0;

  // Print file state.
  void* prfile = nullptr;  // FILE*
  int32_t closeafter = 0;
  int32_t fileseq = 0;

  char keystr[6] = {};  // scratch of the default key strings: ESC "]" letter 0, digit 0
  uint32_t clearbg = 0;
  int32_t mbmode = 0;
  uint16_t* unitcs = nullptr;
  uint16_t* tcsuni = nullptr;
  uint16_t* cjk[6] = {};  // to and from Unicode: GB2312, Big5, Shift-JIS (teCjkTable)
  std::string cjkfile;    // the code-page file they are read from
  uint8_t swapfgbg = 0;
  uint32_t rgbmap[16] = {};
  // The 256-colour palette's entries as indexes of rgbmap (palette.h), found for the map
  // kept in palettefor.
  uint8_t palettemap[256] = {};
  uint32_t palettefor[16] = {};
  uint32_t cursorcolor = 0;
  void* pgl = nullptr;
  void* app = nullptr;
  TeAppHooks apphooks;        // the application's calls for this record (apphooks.h)
  int32_t printjobopen = 0;   // one print job of the runtime at a time for this session

  // Wyse 50/60 and PC-TERM family state (em/wyse*.cpp, em/pcterm*.cpp). The fill
  // character of their clears is `wyfill` above; `escarg`, `keyindex`, `params`,
  // `parmp`, `attrx`, `pcstate`, `blockmode`, `prtterm`, `kam` and `lnm` are shared.
  int32_t escsub = 0;       // WYCOL private sequence: characters of "~+o" matched
  int32_t prtkind = 0;      // what started printing: 0 none, 1 DC2/CAN/ESC d #, 2 ESC `, 3 ESC @
  int32_t sendterm = 13;    // byte sent after a block send (and IBM keys and reports)
  char curskeys[6] = {};    // host bytes of up, down, right, left, home
  char keyesc[4] = {};      // ESC and one character, or one character
  int32_t seqbuf[4] = {};   // index and three collected characters of a multi-part command
  int32_t labelskip = 0;    // label text being ignored up to CR
  uint32_t statattr = 0;    // attribute in force before a status-line entry
  uint32_t labelattr = 0;   // attribute of the label (status) line
  int32_t nocan = 0;        // CAN does not start printing
  int32_t capslock = 0;     // lower-case letters from the keyboard sent as upper case
  int32_t banks[4] = {};    // character banks: 0 normal set, 4 multinational upper half
  int32_t primary = 0, secondary = 0;
  int32_t monitor = 0;      // monitor mode: control characters are displayed
  int32_t wystatus = 0;     // status-line entry: 0 none, 1 writing, 2 dropping (no status line)
  int32_t wystatrow = 0, wystatcol = 0;  // cursor to return to after a status-line entry
  // End of the Wyse 50/60 and PC-TERM family state.
  // IBM 3101/3151 state (em/ibm3151*.cpp); `escstate`, `finalstate`, `escarg` (buffer-
  // address mode), `sgrattr`, `gl`, `gsets`, `pcstate`, `kam` and `sendterm` are shared.
  int32_t bufrow = 0, bufcol = 0;    // the buffer address
  int32_t disprow = 0, dispcol = 0;  // display cursor saved while the buffer address is used
  int32_t seqcount = 0;              // bytes collected of a multi-byte sequence
  int32_t seqbytes[5] = {};
  int32_t seqcmd = 0;                // the command byte that started the sequence
  int32_t fieldmode = 0;             // a field attribute has been written (formatted screen)
  int32_t markrow = 99, markcol = 99;  // the message marker (99: none)
  int32_t statline3151 = 0;          // the status line is on
  // End of the IBM 3101/3151 state.
};

}  // namespace bv
