// The Wyse 50 family: keys, programmable keys, printer controller, status-line entry
// without a status line, clears of unprotected positions and host-controlled bounds.
#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/te/em/wyse_common.h"
#include "lib/os/places.h"
#include "lib/te/te/printer.h"
#include "lib/te/wyse/wyse_fixture.h"

namespace bv::test {
namespace {

class Wyse50 : public WyseFixture {};

struct KeyCase {
  int emulate;
  int key;
  const char* bytes;  // null: the key sends nothing
};

TEST_F(Wyse50, KeyStringsPerVariant) {
  const KeyCase cases[] = {
      {kEmulateWYSE50, 256, "\x01@\r"},     {kEmulateWYSE50, 271, "\x01O\r"},     {kEmulateWYSE50, 329, "\x01`\r"},
      {kEmulateWYSE50, 349, "\x01J\r"},     {kEmulateWYSE50, 389, "\x01j\r"},     {kEmulateWYSE50, 409, nullptr},
      {kEmulateWYSE50, 276, "\x0b"},        {kEmulateWYSE50, 277, "\n"},          {kEmulateWYSE50, 280, "\x1e"},
      {kEmulateWYSE50, 295, "\x1bK"},       {kEmulateWYSE50, 298, "\x1br"},       {kEmulateWYSE50, 309, "\x1b\x37"},
      {kEmulateTVI925, 277, "\x16"},        {kEmulateTVI950, 277, "\x16"},        {kEmulateWYCOL, 277, "\x16"},
      {kEmulateADDSVP, 256, "\x02\x31"},    {kEmulateADDSVP, 259, "\x02\""},      {kEmulateADDSVP, 261, "\x1b]R"},
      {kEmulateADDSVP, 329, "\x02`"},       {kEmulateADDSVP, 276, "\x1a"},        {kEmulateADDSVP, 279, "\x15"},
      {kEmulateADDSVP, 295, "\x1b|"},       {kEmulateWYCOL, 256, "\x1b\x31"},     {kEmulateWYCOL, 262, "\x1b\""},
      {kEmulateWYCOL, 265, "\x1b\x41"},     {kEmulateWYCOL, 266, "\x07;"},        {kEmulateWYCOL, 268, "\x01\x0c\r"},
      {kEmulateWYCOL, 409, "\x01\x61\r"},   {kEmulateWYCOL, 444, "\x01\x30\r"},   {kEmulateWYCOL, 295, "\x14"},
      {kEmulateWYCOL, 298, "\x05"},         {kEmulateWYCOL, 306, "\x1b\x45"},     {kEmulateADM1, 319, "\b"},
      {kEmulateTVI912, 301, "\x7f"},        {kEmulateTVI912, 316, "/"},           {kEmulateTVI912, 281, "0"}};
  for (const KeyCase& c : cases) {
    make(c.emulate);
    const char* s = key(c.key);
    if (!c.bytes) {
      EXPECT_EQ(s, nullptr) << c.emulate << " key " << c.key;
    } else {
      ASSERT_NE(s, nullptr) << c.emulate << " key " << c.key;
      EXPECT_EQ(std::string(s), c.bytes) << c.emulate << " key " << c.key;
    }
  }
}

TEST_F(Wyse50, DefaultKeyScratchDoesNotSpoilTheLeadByte) {
  // defkey writes ESC ] into the same scratch; the next function key is whole again.
  make(kEmulateADDSVP);
  EXPECT_STREQ(key(261), "\x1b]R");
  EXPECT_STREQ(key(256), "\x02\x31");
  make(kEmulateWYSE50);
  EXPECT_STREQ(key(281), "0");
  EXPECT_STREQ(key(257), "\x01\x41\r");
}

TEST_F(Wyse50, ProgrammedKeysWinAndAreBounded) {
  make(kEmulateWYSE50);
  feed("\x1bz@hello\x7f");   // F1
  feed("\x1bz`shift\x7f");   // SF1 (slot 20)
  EXPECT_STREQ(key(256), "hello");
  EXPECT_STREQ(key(329), "shift");
  // A definition longer than 63 characters keeps the first 63.
  feed("\x1bzA" + std::string(100, 'x') + "\x7f");
  EXPECT_EQ(std::string(key(257)), std::string(63, 'x'));
  // A key id outside the table ignores the text up to CR.
  feed("\x1bz!junk\rOK");
  EXPECT_EQ(row(0), "OK");
}

TEST_F(Wyse50, CursorReports) {
  make(kEmulateWYSE50);
  feed("\x1b=%*");  // row 5, column 10
  feed("\x1b?\x1b/\x1b ");
  EXPECT_EQ(sent(), std::string("%*\r0%*\r50\r"));
}

TEST_F(Wyse50, HostCursorMovesStayOnTheScreen) {
  make(kEmulateWYSE50);
  feed("\x1b=\xff\xff");
  EXPECT_EQ(t()->row, 23);
  EXPECT_EQ(t()->col, 79);
  feed("\x1b" "a999999999999R99999999999C");  // long address, clamped
  EXPECT_EQ(t()->row, 23);
  EXPECT_EQ(t()->col, 79);
  feed("\x1b" "a3R12C");
  EXPECT_EQ(t()->row, 2);
  EXPECT_EQ(t()->col, 11);
  make(kEmulateTVI925);
  feed("\x1b]\xff");  // column on the cursor row
  EXPECT_EQ(t()->col, 79);
  feed("\x0b");  // up from row 0 wraps to the bottom
  EXPECT_EQ(t()->row, 23);
}

TEST_F(Wyse50, ClearUnprotectedKeepsFieldsAndHomesToTheFirstOpenPosition) {
  make(kEmulateWYSE50);
  feed("\x1b)LABEL\x1b(value\x1b=! \x1b)NAME\x1b(data");
  feed("\x1b&\x1b;");
  EXPECT_EQ(row(0), "LABEL");
  EXPECT_EQ(row(1), "NAME");
  EXPECT_EQ(t()->row, 0);
  EXPECT_EQ(t()->col, 5);
  // Typing now fills the first unprotected field, then skips the protected label.
  feed(std::string(75, 'v') + "w");
  EXPECT_EQ(row(1), "NAMEw");
}

TEST_F(Wyse50, FillCharacterClear) {
  make(kEmulateWYSE50);
  feed("text\x1b.#");
  EXPECT_EQ(row(0), std::string(80, '#'));
  EXPECT_EQ(row(23), std::string(80, '#'));
  EXPECT_EQ(t()->wyfill, kCellBlank);
  EXPECT_EQ(t()->protect, 0);
}

TEST_F(Wyse50, LockedLineTakesNoText) {
  make(kEmulateTVI950);
  feed("\x1b=% \x1b!1");  // lock row 5; the cursor moves down past it
  EXPECT_EQ(t()->row, 6);
  feed("\x1b=% abc");
  EXPECT_EQ(row(5), "");
  feed("\x1b!2abc");
  EXPECT_EQ(row(5), "abc");
}

TEST_F(Wyse50, StatusLineTextNeverReachesTheScreen) {
  // Without a status line from the video layer the entry's text is dropped.
  make(kEmulateWYSE50);
  feed("\x1b=% ");
  feed("\x1b" "f" "status text\r");
  feed("\x1bz0" "0123456789");  // a label takes at most 8 characters
  feed("X");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(5), "89X");  // the rest of the label text is ordinary output
  EXPECT_EQ(t()->wystatus, 0);
}

// The status line is a buffer row the video layer adds below the screen; until the
// video bridge in use makes one these skip.
TEST_F(Wyse50, InsertModeAndLineEditing) {
  make(kEmulateWYSE50);
  feed("abcd\r\x1bqXY\x1br!");  // insert X and Y, then overwrite
  EXPECT_EQ(row(0), "XY!bcd");
  feed("\r\x1bW");
  EXPECT_EQ(row(0), "Y!bcd");
  feed("\x1b" "E");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), "Y!bcd");
  feed("\x1bR");
  EXPECT_EQ(row(0), "Y!bcd");
}

TEST_F(Wyse50, PrinterControllerEndsOnItsOwnTerminator) {
  std::filesystem::create_directories(documents_dir());
  std::string file = documents_dir() + "/" + kPrintFolder + "/wyse-print.txt";
  remove(file.c_str());
  make(kEmulateWYSE50);
  t()->prn[0].type = kPrnTypeFile;
  t()->prn[0].openflags = kPrnOverwrite | kPrnCloseAfter;
  lsetstr(&t()->prn[0].name, "wyse-print.txt");
  // CAN: print only, ended by DC4; ESC x is printed as the two characters.
  feed("\x18" "abc\x1bxdef\x14" "shown");
  EXPECT_EQ(row(0), "shown");
  std::string printed;
  if (FILE* f = fopen(file.c_str(), "rb")) {
    char buf[256];
    size_t n = fread(buf, 1, sizeof buf, f);
    printed.assign(buf, n);
    fclose(f);
  }
  EXPECT_EQ(printed, "abc\x1bxdef");
  remove(file.c_str());
}

TEST_F(Wyse50, PrintOnlyWithoutAPrinterShowsTheText) {
  make(kEmulateWYSE50);
  feed("\x18" "abc\x14");
  EXPECT_EQ(row(0), "abc");
}

TEST_F(Wyse50, ControlsAndDelete) {
  make(kEmulateWYSE50);
  feed("ab\x7f" "c");
  EXPECT_EQ(row(0), "abc");
  // ESC with a control character writes that control once as a graphics glyph.
  feed("\x1b\x01");
  EXPECT_EQ(cell(0, 3) & 0x7FF, 0x101u);
  // SUB clears the screen (ADM1 writes a period instead).
  feed("\x1a");
  EXPECT_EQ(row(0), "");
  make(kEmulateADM1);
  feed("\x1a");
  EXPECT_EQ(row(0), ".");
}

TEST_F(Wyse50, BlockSendEntryOfTheProcedureTable) {
  make(kEmulateWYSE50);
  feed("line\x1b" "B");
  EXPECT_EQ(t()->proc->emblk(t(), 13), 0);  // block mode: the unprotected page
  EXPECT_EQ(sent(), "ine \r");  // from row 0, column 1 to the cursor
  sent().clear();
  // Every type reaches the sends, in each family that has them: 15 the unprotected
  // line even in block mode, 16 the message; any other value is output.
  for (int emulate : {kEmulateWYSE50, kEmulateWYSE60, kEmulatePCTERM}) {
    make(emulate);
    feed("ab\r\ncd\x1b" "B");
    t()->proc->emblk(t(), 15);
    EXPECT_EQ(sent(), "cd \r") << emulate;  // up to the cursor column
    sent().clear();
    t()->proc->emblk(t(), 16);
    EXPECT_EQ(sent().substr(0, 2), "b ") << emulate;  // the message from row 0, column 1
    EXPECT_EQ(sent().back(), '\r') << emulate;
    make(emulate);
    t()->proc->emblk(t(), 'Z');
    EXPECT_EQ(row(0), "Z") << emulate;
  }
  make(kEmulateWYSE50);
  feed("line\x1b" "B");
  sent().clear();
  wyse::blockEntry(t(), 'Z', t()->proc->emout);  // any other value is output
  EXPECT_EQ(sent(), "");
}

TEST_F(Wyse50, ResetThroughEveryVariantKeepsNamesAndFeatures) {
  const struct {
    int emulate;
    const char* term;
    uint32_t features;
  } cases[] = {{kEmulateADM1, "adm1", 0x0a},     {kEmulateTVI912, "tvi912", 0x0a}, {kEmulateTVI925, "tvi925", 0x0a},
               {kEmulateTVI950, "tvi950", 0x0a}, {kEmulateWYSE50, "wyse50", 0x0a}, {kEmulateADDSVP, "addsvp", 0x0a},
               {kEmulateWYCOL, "wycol", 0x140a}};
  for (const auto& c : cases) {
    make(c.emulate);
    EXPECT_STREQ(t()->termname, c.term);
    EXPECT_EQ(t()->features, c.features);
    EXPECT_EQ(t()->rows, 24);
    EXPECT_EQ(TEeminit(t(), "nonsense"), 0) << "a bound variant stays bound";
  }
  te fresh;
  EXPECT_EQ(wy50proc.eminit(&fresh, "nonsense"), -1);
}

}  // namespace
}  // namespace bv::test
