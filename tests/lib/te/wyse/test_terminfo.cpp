// The terminfo entries of the Wyse family against our emulations: every key capability
// equals the bytes our key table sends, and every capability string has the effect
// terminfo gives it. The cases come from data/terminfo_cases.txt (written by
// gen_terminfo_cases.py from infocmp). Where the emulation deliberately does otherwise,
// the exception tables below name the case and the reason.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "lib/te/wyse/wyse_fixture.h"

namespace bv::test {
namespace {

struct Case {
  std::string term;
  int emulate = 0;
  std::string cap;
  std::string bytes;
};

std::vector<Case> loadCases() {
  std::vector<Case> cases;
  std::ifstream in(std::string(BV_TEST_DATA) + "/terminfo_cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Case c;
    std::string hex;
    fields >> c.term >> c.emulate >> c.cap >> hex;
    if (hex != "-")
      for (size_t i = 0; i + 1 < hex.size(); i += 2) c.bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    cases.push_back(c);
  }
  return cases;
}

// Key capabilities and our key codes.
const std::map<std::string, int> kKeyCaps = {
    {"kf1", 256},   {"kf2", 257},   {"kf3", 258},   {"kf4", 259},   {"kf5", 260},  {"kf6", 261},
    {"kf7", 262},   {"kf8", 263},   {"kf9", 264},   {"kf10", 265},  {"kf11", 266}, {"kf12", 267},
    {"kf13", 268},  {"kf14", 269},  {"kf15", 270},  {"kf16", 271},  {"kcuu1", 276}, {"kcud1", 277},
    {"kcuf1", 278}, {"kcub1", 279}, {"khome", 280}, {"knp", 295},   {"kpp", 296},  {"kHOM", 297},
    {"kich1", 300}, {"kdch1", 301}, {"kprt", 304},  {"kcbt", 305},  {"kent", 309}, {"kbs", 319}};

// kf0 is the tenth function key on the TeleVideo keyboards and the first on the ADDS.
// kF1 to kF16 (extended names) are the shifted function keys.
// On the IBM keyboards kf13 to kf24 are the shifted F1 to F12.
int keyOf(const Case& c) {
  if (c.cap == "kf0") return c.term == "viewpoint" ? 256 : 265;
  if (c.term.rfind("ibm", 0) == 0 && c.cap.size() >= 4 && c.cap.compare(0, 2, "kf") == 0) {
    int n = std::stoi(c.cap.substr(2));
    if (n >= 13 && n <= 24) return 329 + n - 13;
  }
  if (c.cap.size() >= 3 && c.cap.compare(0, 2, "kF") == 0) {
    int n = std::stoi(c.cap.substr(2));
    return n >= 1 && n <= 16 ? 329 + n - 1 : -1;
  }
  auto it = kKeyCaps.find(c.cap);
  return it == kKeyCaps.end() ? -1 : it->second;
}

// Key capabilities of keys this keyboard does not have (editing keys of the terminal's
// own keypad that the key-code space has no code for).
const std::set<std::string> kNoSuchKey = {"kel", "ked", "kdl1", "kil1", "krpl", "kclr", "kctab", "khts", "ktbc"};

// Keys where the emulation deliberately sends other bytes than terminfo.
const std::map<std::string, std::string> kKeyExceptions = {
    {"*:kich1", "insert sends ESC q (insert mode on), the key the Wyse keyboards send for Insert"},
    {"wy50:kdch1", "the Wyse 50 family's delete key sends DEL"},
    {"tvi925:kdch1", "the Wyse 50 family's delete key sends DEL"},
    {"tvi950:kdch1", "the Wyse 50 family's delete key sends DEL"},
};

const std::string* exceptionFor(const std::map<std::string, std::string>& table, const Case& c) {
  auto it = table.find(c.term + ":" + c.cap);
  if (it == table.end()) it = table.find("*:" + c.cap);
  return it == table.end() ? nullptr : &it->second;
}

class TerminfoKeys : public WyseFixture {};

TEST_F(TerminfoKeys, EveryKeyCapabilityIsWhatTheKeyTableSends) {
  std::vector<Case> cases = loadCases();
  ASSERT_GT(cases.size(), 300u) << "terminfo case table missing or short";
  int checked = 0;
  for (const Case& c : cases) {
    if (c.cap.empty() || c.cap[0] != 'k') continue;
    if (kNoSuchKey.count(c.cap)) continue;
    int code = keyOf(c);
    ASSERT_GE(code, 0) << c.term << " " << c.cap << ": key capability without a key code in this test";
    make(c.emulate);
    const char* s = key(code);
    std::string ours = s ? s : "";
    if (const std::string* why = exceptionFor(kKeyExceptions, c)) {
      EXPECT_NE(ours, c.bytes) << c.term << " " << c.cap << " listed as exception but equal: " << *why;
      continue;
    }
    EXPECT_EQ(ours, c.bytes) << c.term << " " << c.cap;
    ++checked;
  }
  EXPECT_GT(checked, 150);
}

// ---------------------------------------------------------------------------
// Effects of the capability strings

class TerminfoEffects : public WyseFixture {
 protected:
  static char pattern(int r, int c) { return static_cast<char>('A' + (r * 7 + c) % 26); }
  void fill() {
    for (int r = 0; r < t()->rows; ++r)
      for (int c = 0; c < t()->cols; ++c) t()->rowptr[r][c] = 0xFF000000u | static_cast<unsigned char>(pattern(r, c));
    model_.assign(t()->rows, std::string());
    for (int r = 0; r < t()->rows; ++r)
      for (int c = 0; c < t()->cols; ++c) model_[r] += pattern(r, c);
  }
  void at(int r, int c) {
    cursorAt(r, c);
    cgoto(t());
  }
  std::string screenRow(int r) {
    std::string s;
    for (int c = 0; c < t()->cols; ++c) s += static_cast<char>(t()->rowptr[r][c] & 0xFF);
    return s;
  }
  void expectScreen(const std::string& what) {
    for (int r = 0; r < t()->rows; ++r) EXPECT_EQ(screenRow(r), model_[r]) << what << " row " << r;
  }
  void expectCursor(int r, int c, const std::string& what) {
    EXPECT_EQ(t()->row, r) << what;
    EXPECT_EQ(t()->col, c) << what;
  }
  std::string blanks(int n) { return std::string(n, ' '); }
  // Drawn attribute class of a cell: its own, plus the protect attribute when protected.
  uint32_t drawn(tecell cell) {
    uint32_t a = cell & (kCellClassMask | kCellInvisible);
    if (cell & kCellProtected) a |= t()->protattr;
    return a;
  }
  // Column of the first 'X' on a row, -1 when none.
  int findX(int r) {
    for (int c = 0; c < t()->cols; ++c)
      if ((t()->rowptr[r][c] & 0xFF) == 'X' && !(t()->rowptr[r][c] & kCellEmbedded)) return c;
    return -1;
  }

  std::vector<std::string> model_;
};

// Capabilities not checked here, with the reason.
const std::map<std::string, std::string> kNotChecked = {
    {"is1", "initialisation string: its modes are checked one by one"},
    {"is2", "initialisation string: its modes are checked one by one"},
    {"is3", "initialisation string: its modes are checked one by one"},
    {"rs1", "reset string"},
    {"rs2", "reset string"},
    {"rs3", "reset string"},
    {"if", "file name"},
    {"ip", "padding"},
    {"acsc", "checked with smacs"},
    {"smcup", "page switch (pages are tested with the hand-made streams)"},
    {"rmcup", "page switch (pages are tested with the hand-made streams)"},
    {"mc0", "print screen: printer tests"},
    {"mc4", "printer controller: printer tests"},
    {"mc5", "printer controller: printer tests"},
    {"sgr", "parameterised; its parts are checked one by one"},
    {"fsl", "checked with tsl"},
};

// Capabilities where the emulation deliberately does otherwise than terminfo says.
const std::map<std::string, std::string> kEffectExceptions = {
    {"wy50:cbt", "the Wyse 50 family has no back tab command (ESC I is ignored)"},
    {"tvi925:cbt", "the Wyse 50 family has no back tab command (ESC I is ignored)"},
    {"tvi950:cbt", "the Wyse 50 family has no back tab command (ESC I is ignored)"},
    {"viewpoint:dl1", "ESC l is a TVI912 attribute command, ignored elsewhere"},
    {"viewpoint:ll", "SOH is not a command of the family"},
    {"tvi912:smso", "ESC j is reverse at the cursor on the TVI912 (an attribute position)"},
    {"tvi950:smir", "ESC q (insert mode on) belongs to the TVI925 and WYSE50 only; ESC r switches it off"},
    {"viewpoint:smso", "SO writes protected characters, drawn in the protect attribute (dim from reset)"},
    {"viewpoint:smul", "SO writes protected characters, drawn in the protect attribute (dim from reset)"},
    {"ibm3101:tbc", "ESC H is cursor home on the 3101 (the entry names it for clearing tabs)"},
    {"tvi950:dsl", "ESC g is not a command of the family; the status line stays until ESC h"},
};

TEST_F(TerminfoEffects, EveryCapabilityHasItsEffect) {
  std::vector<Case> cases = loadCases();
  ASSERT_FALSE(cases.empty());
  std::map<std::string, std::string> acsc;  // term -> acsc value
  for (const Case& c : cases)
    if (c.cap == "acsc") acsc[c.term] = c.bytes;
  std::set<std::string> unknown;
  for (const Case& c : cases) {
    if (c.cap.empty() || c.cap[0] == 'k' || kNotChecked.count(c.cap)) continue;
    const std::string* exception = exceptionFor(kEffectExceptions, c);
    if (exception) continue;
    SCOPED_TRACE(c.term + " " + c.cap);
    make(c.emulate);
    fill();
    const std::string& s = c.bytes;
    const int last = t()->rows - 1;
    if (c.cap == "cup") {
      feed(s);
      expectCursor(5, 10, "cup");
      expectScreen("cup");
    } else if (c.cap == "cup@23,79") {
      feed(s);
      expectCursor(23, 79, "cup");
    } else if (c.cap == "home") {
      at(5, 5);
      feed(s);
      expectCursor(0, 0, "home");
      expectScreen("home");
    } else if (c.cap == "ll") {
      at(5, 5);
      feed(s);
      expectCursor(last, 0, "ll");
    } else if (c.cap == "cuu1" || c.cap == "cud1" || c.cap == "cuf1" || c.cap == "cub1" || c.cap == "cr" ||
               c.cap == "ind" || c.cap == "nel") {
      at(5, 5);
      feed(s);
      int r = c.cap == "cuu1" ? 4 : (c.cap == "cud1" || c.cap == "ind" || c.cap == "nel") ? 6 : 5;
      int col = c.cap == "cuf1" ? 6 : c.cap == "cub1" ? 4 : (c.cap == "cr" || c.cap == "nel") ? 0 : 5;
      expectCursor(r, col, c.cap);
      expectScreen(c.cap);
    } else if (c.cap == "clear") {
      at(5, 5);
      feed(s);
      for (auto& line : model_) line = blanks(t()->cols);
      expectScreen("clear");
      expectCursor(0, 0, "clear");
    } else if (c.cap == "el") {
      at(5, 5);
      feed(s);
      model_[5] = model_[5].substr(0, 5) + blanks(t()->cols - 5);
      expectScreen("el");
      expectCursor(5, 5, "el");
    } else if (c.cap == "ed") {
      at(5, 5);
      feed(s);
      model_[5] = model_[5].substr(0, 5) + blanks(t()->cols - 5);
      for (int r = 6; r <= last; ++r) model_[r] = blanks(t()->cols);
      expectScreen("ed");
    } else if (c.cap == "il1") {
      at(5, 0);
      feed(s);
      model_.insert(model_.begin() + 5, blanks(t()->cols));
      model_.pop_back();
      expectScreen("il1");
    } else if (c.cap == "dl1") {
      at(5, 0);
      feed(s);
      model_.erase(model_.begin() + 5);
      model_.push_back(blanks(t()->cols));
      expectScreen("dl1");
    } else if (c.cap == "dch1") {
      at(5, 5);
      feed(s);
      model_[5] = model_[5].substr(0, 5) + model_[5].substr(6) + " ";
      expectScreen("dch1");
      expectCursor(5, 5, "dch1");
    } else if (c.cap == "ich1") {
      at(5, 5);
      feed(s);
      model_[5] = model_[5].substr(0, 5) + " " + model_[5].substr(5, t()->cols - 6);
      expectScreen("ich1");
      expectCursor(5, 5, "ich1");
    } else if (c.cap == "smir") {
      at(5, 5);
      feed(s + "X");
      model_[5] = model_[5].substr(0, 5) + "X" + model_[5].substr(5, t()->cols - 6);
      expectScreen("smir");
      expectCursor(5, 6, "smir");
    } else if (c.cap == "rmir") {
      at(5, 5);
      feed("\x1bq" + s + "X");
      model_[5][5] = 'X';
      expectScreen("rmir");
    } else if (c.cap == "ri") {
      at(5, 5);
      feed(s);
      expectCursor(4, 5, "ri");
      at(0, 5);
      feed(s);
      model_.insert(model_.begin(), blanks(t()->cols));
      model_.pop_back();
      expectScreen("ri at the top");
    } else if (c.cap == "ht") {
      at(5, 3);
      feed(s);
      expectCursor(5, 8, "ht");
    } else if (c.cap == "hts") {
      at(5, 3);
      feed(s);
      EXPECT_EQ(t()->tabs[3], 1);
    } else if (c.cap == "tbc") {
      feed(s);
      for (int col = 0; col < t()->cols; ++col) EXPECT_EQ(t()->tabs[col], 0) << col;
    } else if (c.cap == "cbt") {
      at(5, 10);
      feed(s);
      expectCursor(5, 8, "cbt");
    } else if (c.cap == "bel") {
      feed(s);
      EXPECT_EQ(vidstub_count("VidBell"), 1);
      expectScreen("bel");
    } else if (c.cap == "smso" || c.cap == "rev" || c.cap == "smul" || c.cap == "blink" || c.cap == "dim" ||
               c.cap == "invis" || c.cap == "prot" || c.cap == "bold") {
      at(5, 5);
      feed(s + "X");
      int x = findX(5);
      ASSERT_GE(x, 5);
      uint32_t want = c.cap == "smul" ? kCellUnderline
                      : c.cap == "blink" ? kCellBlink
                      : c.cap == "dim" || c.cap == "bold" ? kCellBold
                      : c.cap == "invis" ? kCellInvisible
                      : c.cap == "prot" ? 0 : kCellReverse;
      if (c.cap == "prot") {
        EXPECT_TRUE(cell(5, x) & kCellProtected);
      } else {
        EXPECT_TRUE(drawn(cell(5, x)) & want) << std::hex << cell(5, x);
      }
    } else if (c.cap == "sgr0" || c.cap == "rmso" || c.cap == "rmul") {
      // Switch on what this one switches off, then check it is off for the next text.
      std::string on;
      std::string want = c.cap == "rmul" ? "smul" : "smso";
      for (const Case& o : cases)
        if (o.term == c.term && o.cap == want) on = o.bytes;
      uint32_t off = c.cap == "rmul" ? kCellUnderline : c.cap == "rmso" ? kCellReverse : kCellReverse | kCellUnderline;
      if (c.cap == "sgr0")
        for (const Case& o : cases)
          if (o.term == c.term && o.cap == "smso") on = o.bytes;
      at(5, 5);
      feed(on + "X" + s + "Y");
      int y = -1;
      for (int col = 0; col < t()->cols; ++col)
        if ((cell(5, col) & 0xFF) == 'Y') y = col;
      ASSERT_GE(y, 0);
      EXPECT_FALSE(drawn(cell(5, y)) & off) << std::hex << cell(5, y);
    } else if (c.cap == "smacs" || c.cap == "rmacs") {
      // Line graphics of the acsc pairs that have a code-page 437 character.
      static const std::map<char, int> kAcs = {{'q', 0xC4}, {'x', 0xB3}, {'l', 0xDA}, {'k', 0xBF},
                                               {'m', 0xC0}, {'j', 0xD9}, {'n', 0xC5}, {'t', 0xC3},
                                               {'u', 0xB4}, {'v', 0xC1}, {'w', 0xC2}};
      const std::string& pairs = acsc[c.term];
      std::string smacs, rmacs;
      for (const Case& o : cases)
        if (o.term == c.term && (o.cap == "smacs" || o.cap == "rmacs")) (o.cap == "smacs" ? smacs : rmacs) = o.bytes;
      if (c.cap == "rmacs" || pairs.empty()) continue;
      for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        auto it = kAcs.find(pairs[i]);
        if (it == kAcs.end()) continue;
        at(5, 0);
        feed(smacs + std::string(1, pairs[i + 1]) + rmacs + std::string(1, pairs[i + 1]));
        EXPECT_EQ(t()->outhook(t(), static_cast<uint16_t>(cell(5, 0))), 512 + it->second) << "acs " << pairs[i];
        EXPECT_EQ(cell(5, 1) & 0xFF, static_cast<tecell>(static_cast<unsigned char>(pairs[i + 1])));
        EXPECT_NE(t()->outhook(t(), static_cast<uint16_t>(cell(5, 1))), 512 + it->second) << "text after rmacs";
      }
    } else if (c.cap == "tsl" || c.cap == "dsl" || c.cap == "smln" || c.cap == "rmln") {
      // Status-line text never lands on the screen, and the cursor comes back.
      at(5, 5);
      std::string fsl = "\r";
      for (const Case& o : cases)
        if (o.term == c.term && o.cap == "fsl") fsl = o.bytes;
      feed(c.cap == "tsl" ? s + "status" + fsl : s);
      expectScreen(c.cap);
      expectCursor(5, 5, c.cap);
    } else if (c.cap == "civis" || c.cap == "cnorm" || c.cap == "cvvis" || c.cap == "flash" || c.cap == "dclk" ||
               c.cap == "rmclk" || c.cap == "smxon" || c.cap == "rmxon" || c.cap == "s0ds" || c.cap == "s1ds") {
      at(5, 5);
      feed(s);
      expectScreen(c.cap);
      expectCursor(5, 5, c.cap);
      EXPECT_EQ(t()->escstate, 0);
    } else if (c.cap == "rmam" || c.cap == "smam") {
      feed(s);
      at(5, t()->cols - 1);
      feed("AB");
      if (c.cap == "rmam") {
        expectCursor(5, t()->cols - 1, "rmam");
      } else {
        expectCursor(6, 1, "smam");
      }
    } else {
      unknown.insert(c.cap);
    }
  }
  std::string names;
  for (const auto& n : unknown) names += n + " ";
  EXPECT_TRUE(unknown.empty()) << "capabilities without a check: " << names;
}

}  // namespace
}  // namespace bv::test
