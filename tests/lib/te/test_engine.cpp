// Record creation, binding, key strings and the string helpers.
#include <cstring>
#include <string>
#include <vector>

#include "lib/te/te/emulations.h"
#include "te_fixture.h"

namespace bv::test {
namespace {

using EngineTest = TeFixture;

TEST_F(EngineTest, FreshRecordHasPagesScrollbackAndTabStops) {
  EXPECT_EQ(t()->sbsize, 1000);
  EXPECT_EQ(t()->sbcount, 0);
  EXPECT_EQ(t()->npages, 6);
  for (int p = 0; p < 6; ++p) EXPECT_NE(t()->pages[p], nullptr) << p;
  EXPECT_EQ(t()->pages[6], nullptr);
  for (int c = 0; c < kTeMaxCols; ++c) EXPECT_EQ(t()->tabs[c], c % 8 == 0 ? 1 : 0) << c;
  EXPECT_EQ(t()->rows, 25);
  EXPECT_EQ(t()->cols, 80);
  EXPECT_EQ(t()->wruchar, 5);
  EXPECT_EQ(t()->incp[65], 577);
  EXPECT_EQ(t()->incp[21], 757);
}

TEST(EngineBinding, IdsOutsideTheListBindNothing) {
  te t;
  vidstub_use(&t);
  TEInit(&t, nullptr);
  VidInit(&t, nullptr);
  for (int id : {0, 22, 23, 24, 30, 35, -1, 1000}) {
    t.emulation_id = id;
    EXPECT_EQ(TeNew(&t), 0) << id;
    EXPECT_EQ(t.proc, nullptr) << id;
  }
  t.emulation_id = kIdTTY;
  EXPECT_EQ(TeNew(&t), 1);
  EXPECT_EQ(t.proc, &ttyproc);
  EXPECT_EQ(t.active_emulation, kIdTTY);
  EXPECT_STREQ(t.termname, "vt100");
  // FixMyEmulator keeps the binding for an id it does not know.
  t.emulation_id = kIdVT102;
  FixMyEmulator(&t);
  EXPECT_EQ(t.proc, &ttyproc);
}

TEST(EngineBinding, EmulateIndexesMapToEngineIds) {
  EXPECT_EQ(emulateEngineIds[6], 21);  // kEmulateTTY, kIdTTY: the stored numbers
  EXPECT_STREQ(emulateTermNames[6], "TTY");
  EXPECT_STREQ(tl_emulate[emulateEngineIds[6]], "TTY");
  EXPECT_STREQ(tl_emulate[emulateEngineIds[28]], "ADDSVP");
  EXPECT_EQ(emulateMode(22), kMode5250);
  EXPECT_EQ(emulateMode(24), kMode3270);
  EXPECT_EQ(emulateMode(6), kModeCharacter);
  EXPECT_EQ(te_proc_for_id(kIdTTY), &ttyproc);
}

// The default cell buffer holds 50 rows of 132 cells; a larger screen gets a buffer that
// holds all its rows.
TEST(EngineBuffer, LargestScreenFitsItsBuffer) {
  te t;
  vidstub_use(&t);
  TEInit(&t, nullptr);
  VidInit(&t, nullptr);
  t.bufrows = 250;
  t.bufcols = 132;
  t.emulation_id = kIdTTY;
  ASSERT_EQ(TeNew(&t), 1);  // the reset returns to 80 columns
  EXPECT_EQ(t.rows, 250);
  EXPECT_GE(t.cellbytes, 250 * t.bufcols * 4);
  for (int r = 0; r < 250; ++r) {
    ASSERT_NE(t.rowptr[r], nullptr);
    t.rowptr[r][t.bufcols - 1] = 'x';
  }
  EXPECT_EQ(t.rowptr[249] + t.bufcols, t.cellend);
  for (int p = 1; p < t.npages; ++p) {
    selpage(&t, p, 0);
    ASSERT_EQ(t.page, p);
    for (int r = 0; r < 250; ++r) t.rowptr[r][t.bufcols - 1] = 'y';
  }
}

// Without the ANSI family the record cannot be created with its start emulation.
TEST(EngineBinding, SimpleInitNeedsItsStartEmulation) {
  te* t = TESimpleInit(nullptr, nullptr);
  if (!te_proc_for_id(7)) {
    EXPECT_EQ(t, nullptr);
    return;
  }
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->active_emulation, 7);
  EXPECT_EQ(t->rows, 24);
  EXPECT_EQ(t->cols, 80);
  EXPECT_EQ(t->sbsize, 1000);
  EXPECT_EQ(t->mbmode, 1);
  delete t;
}

TEST_F(EngineTest, CodePageSettersLoadFromTheFile) {
  std::string file = std::string(BV_BUNDLE_DIR) + "/codepage.dat";
  SetEmOutCP(t(), file.c_str(), "1252");
  ASSERT_NE(t()->unitcs, nullptr);
  uint16_t* unitcs = t()->unitcs;
  ASSERT_NE(t()->unitcs[0x20AC], 0);
  EXPECT_EQ(t()->outcp[t()->unitcs[0x20AC] - 512], 0x80);  // the euro sign of 1252
  SetEmOutCP(t(), file.c_str(), "437");
  EXPECT_EQ(t()->unitcs, unitcs);  // loaded once
  SetEmInCP(t(), file.c_str(), "1252");
  EXPECT_EQ(t()->incp[0x80], t()->unitcs[0x20AC]);
  SetDECSGCP(t(), "", "VT200 Special Graphics Mapping");
  EXPECT_EQ(t()->decsgcp, nullptr);  // the DEC maps load only with a file and a name
  SetDECSGCP(t(), file.c_str(), "VT200 Special Graphics Mapping");
  ASSERT_NE(t()->decsgcp, nullptr);
  EXPECT_EQ(t()->decsgcp['q'], 708);
  SetVidCP(t(), file.c_str(), "STD TERM TCS1.cpo");
  EXPECT_EQ(t()->vidcp[65], 65);
}

// The double-byte tables cost 768 KiB and a good part of a session's start: they are
// read from the output table's file when first asked for, and kept.
TEST_F(EngineTest, DoubleByteTablesAreReadWhenFirstAskedFor) {
  EXPECT_EQ(teCjkTable(t(), 0), nullptr);  // no file named yet
  std::string file = std::string(BV_BUILD_BUNDLE_DIR) + "/codepage.dat";
  SetEmOutCP(t(), file.c_str(), "1252");
  for (const uint16_t* table : t()->cjk) EXPECT_EQ(table, nullptr);
  const uint16_t* gb = teCjkTable(t(), 0);
  ASSERT_NE(gb, nullptr);
  EXPECT_EQ(gb[0x554A], 0xB0A1);      // U+554A in GB2312
  EXPECT_EQ(teCjkTable(t(), 0), gb);  // kept
  const uint16_t* sjis = teCjkTable(t(), 5);
  ASSERT_NE(sjis, nullptr);
  EXPECT_EQ(sjis[0x82A0], 0x3042);  // Shift-JIS 82A0 is U+3042
  EXPECT_EQ(teCjkTable(t(), 6), nullptr);
  EXPECT_EQ(teCjkTable(t(), -1), nullptr);
}

TEST_F(EngineTest, AttributeStateIsSavedAndGivenBack) {
  t()->attr = 0xFF100000;
  t()->protect = 1;
  t()->insert = 1;
  t()->fillattr = 0x200000;
  teattrsave saved;
  attroff(t(), &saved);
  EXPECT_EQ(t()->protect, 0);
  EXPECT_EQ(t()->insert, 0);
  EXPECT_EQ(t()->attr, 0xFF000000u);
  attron(t(), &saved);
  EXPECT_EQ(t()->protect, 1);
  EXPECT_EQ(t()->insert, 1);
  EXPECT_EQ(t()->fillattr, 0x200000u);
  EXPECT_EQ(t()->attr, 0xFF100000u);
}

TEST_F(EngineTest, ColumnModeSwitch) {
  put(0, "before");
  int held = t()->sbcount;
  set132col(t(), 1);
  EXPECT_EQ(t()->cols, 132);
  EXPECT_EQ(t()->mode132, 1);
  EXPECT_EQ(row(0), "");  // cleared
  EXPECT_GE(t()->sbcount, held + 1);
  put(0, "kept");
  set132col(t(), 256);  // back to 80 columns, keeping the screen
  EXPECT_EQ(t()->cols, 80);
  EXPECT_EQ(t()->mode132, 0);
  bool found = false;
  for (int r = 0; r < t()->rows; ++r) found |= row(r) == "kept";
  EXPECT_TRUE(found);
}

TEST_F(EngineTest, DefaultKeyStrings) {
  EXPECT_STREQ(defkey(t(), 256), "\x1b]M");
  EXPECT_STREQ(defkey(t(), 267), "\x1b]X");
  EXPECT_STREQ(defkey(t(), 276), "\x1b]A");
  EXPECT_STREQ(defkey(t(), 280), "\x1b]H");
  EXPECT_STREQ(defkey(t(), 288), "7");
  EXPECT_STREQ(defkey(t(), 294), "\r");
  EXPECT_STREQ(defkey(t(), 301), "\x7f");
  EXPECT_STREQ(defkey(t(), 319), "\b");
  EXPECT_EQ(defkey(t(), 500), nullptr);
  // An F-key after a keypad digit is still three bytes.
  defkey(t(), 288);
  EXPECT_EQ(strlen(defkey(t(), 256)), 3u);
}

TEST_F(EngineTest, FnkeySendsTheEmulationsString) {
  static std::string sent;
  sent.clear();
  TeAppHooks hooks;
  hooks.bcomout = [](te*, const char* b, int n) {
    sent.append(b, n);
    return n;
  };
  te_set_app_hooks(t(), &hooks);
  EXPECT_EQ(fnkey(t(), 319), 1);
  EXPECT_EQ(fnkey(t(), 316), 1);
  EXPECT_EQ(fnkey(t(), 257), 1);
  EXPECT_EQ(fnkey(t(), 999), 0);
  EXPECT_EQ(sent, "\b/\x1b]N");
}

TEST(EngineStrings, SetGetFree) {
  char* s = nullptr;
  EXPECT_STREQ(lgetstr(nullptr), "");
  EXPECT_EQ(lsetstr(&s, "abc"), 0);
  char* before = s;
  EXPECT_EQ(lsetstr(&s, s), 0);
  EXPECT_EQ(s, before);
  EXPECT_STREQ(s, "abc");
  lsetstr(&s, nullptr);
  EXPECT_EQ(s, nullptr);
  lsetstr(&s, "x");
  lfreestr(&s);
  EXPECT_EQ(s, nullptr);
}

TEST_F(EngineTest, ProgrammableKeysAreBounded) {
  setprgkey(t(), 0, "one");
  setprgkey(t(), 47, "last");
  setprgkey(t(), 48, "outside");
  setprgkey(t(), -1, "outside");
  setprgkey(t(), 3, "");
  EXPECT_STREQ(t()->prgkeys[0], "one");
  EXPECT_STREQ(t()->prgkeys[47], "last");
  EXPECT_EQ(t()->prgkeys[3], nullptr);
  clrprgkeys(t());
  EXPECT_EQ(t()->prgkeys[0], nullptr);
}

TEST_F(EngineTest, ScanCodeKeyboard) {
  setscan(t(), 1);
  EXPECT_EQ(t()->scanflags & 0x80, 0x80u);
  EXPECT_EQ(t()->kbdmode, 4);
  setscan(t(), -1);
  EXPECT_EQ(t()->kbdmode, 4);
  setscan(t(), 0);
  EXPECT_EQ(t()->kbdmode, 0);
}

TEST_F(EngineTest, ResetRestoresSettingsAndClosesThePrinter) {
  t()->wrapset = 0;
  t()->wraptopset = 1;
  t()->insert = 1;
  t()->regionset = 1;
  t()->tabs[3] = 1;
  EmReset(t(), kIdTTY);
  EXPECT_EQ(t()->autowrap, 0);
  EXPECT_EQ(t()->wraptop, 1);
  EXPECT_EQ(t()->insert, 0);
  EXPECT_EQ(t()->regionset, 0);
  EXPECT_EQ(t()->tabs[3], 0);
  EXPECT_EQ(t()->bottom, t()->rows - 1);
  EXPECT_EQ(t()->prn[0].state, 0);
}

// The video bridge is chosen per record: a record that installs the recording stand-in
// has its calls recorded, while a record beside it paints through the pipeline.
TEST(VideoBridge, EachRecordPaintsThroughItsOwnBridge) {
  te recorded, painted;
  vidstub_use(&recorded);
  for (te* t : {&recorded, &painted}) {
    TEInit(t, nullptr);
    VidInit(t, nullptr);
    t->emulation_id = kIdTTY;
    ASSERT_EQ(TeNew(t), 1);
  }
  EXPECT_EQ(painted.vidbridge, nullptr);
  vidstub_record(true);
  vidstub_clear();
  ttyout(&painted, 'A');
  EXPECT_EQ(vidstub_count("EmOutChar"), 0);
  ttyout(&recorded, 'A');
  EXPECT_EQ(vidstub_count("EmOutChar", 'A' | static_cast<int>(recorded.attr)), 1);
  vidstub_record(false);
  vidstub_clear();
}

// A record without a window that paints through a bridge of its own still hands it the
// class brush of every rendition, as the rendition's steps one at a time do (the numbers
// padded past the 16 kept take that road): the brush of an attribute of class 0, and of
// class 0's colours after a step of class 0 that ends in another class.
TEST(VideoBridge, RenditionsHandTheBridgeTheirClassBrush) {
  auto brushes = [](const std::string& sgr) {
    te t;
    vidstub_use(&t);
    TEInit(&t, nullptr);
    VidInit(&t, nullptr);
    t.emulation_id = kIdVT220;
    EXPECT_EQ(TeNew(&t), 1);
    const std::string before = "\x1b[33;42m\x1b[1mx";
    ttyoutbuf(&t, reinterpret_cast<const uint8_t*>(before.data()), static_cast<int>(before.size()));
    vidstub_record(true);
    vidstub_clear();
    // (The do-nothing bytes after it let a whole read find the numbers at once.)
    const std::string read = sgr + std::string(30, '\0');
    ttyoutbuf(&t, reinterpret_cast<const uint8_t*>(read.data()), static_cast<int>(read.size()));
    std::vector<int> colours;
    for (const VidCall& call : vidstub_calls())
      if (call.name == "vidSetClassBrush") colours.push_back(call.a);
    vidstub_record(false);
    vidstub_clear();
    return colours;
  };
  struct Case {
    const char* numbers;
    bool brush;  // whether the bold attribute before makes way for a brush
  };
  const Case cases[] = {{"32;44", false}, {"1", false}, {"0;1;45", true}, {"1;0;7;41", true},
                        {"0", true},      {"22;36", true}, {"0;1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers);
    std::string padded = std::string("\x1b[") + c.numbers;
    for (int k = 0; k < 17; ++k) padded += ";50";
    const std::vector<int> kept = brushes(std::string("\x1b[") + c.numbers + "m");
    EXPECT_EQ(kept, brushes(padded + "m"));
    EXPECT_EQ(kept.empty(), !c.brush);
  }
}

}  // namespace
}  // namespace bv::test
