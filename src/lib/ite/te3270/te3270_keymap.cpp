// The 3270 key map: the key table, the key-map language and its tree, and the matching of
// terminal-keyboard bytes against the tree into the type-ahead queue.
#include "te3270_keymap.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "lib/tedebug/trace.h"
#include "te3270_state.h"

namespace bv {

namespace {

struct NamedRow {
  int index;
  const char* name;
  uint8_t function;
  uint8_t aid;
};

// Rows 128-195: the named functions; the attention keys carry their AID.
constexpr NamedRow kNamedRows[] = {
    {128, "DELETE", kKfDelete, 0},       {129, "FM", kKfFieldMark, 0},       {130, "MAKE_CTRL", kKfMakeCtrl, 0},
    {131, "RIGHT", kKfRight, 0},         {132, "CLEAR", kKfAttention, 0x6D}, {133, "TAB", kKfTab, 0},
    {134, "TEST", kKfTest, 0},           {135, "PFK20", kKfAttention, 0xC8}, {136, "PFK21", kKfAttention, 0xC9},
    {137, "PFK22", kKfAttention, 0x4A},  {138, "INSRT", kKfInsert, 0},       {139, "PFK23", kKfAttention, 0x4B},
    {140, "PFK24", kKfAttention, 0x4C},  {141, "NL", kKfNewLine, 0},         {142, "LEFT", kKfLeft, 0},
    {143, "BTAB", kKfBackTab, 0},        {144, "BREAK_ALT", kKfBreakAlt, 0}, {145, "BREAK_ALT", kKfBreakAlt, 0},
    {146, "BREAK_ALT", kKfBreakAlt, 0},  {147, "PA1", kKfAttention, 0x6C},   {148, "LEFT2", kKfLeft2, 0},
    {149, "PA2", kKfAttention, 0x6E},    {150, "PA3", kKfAttention, 0x6B},   {151, "PFK10", kKfAttention, 0x7A},
    {152, "PFK11", kKfAttention, 0x7B},  {153, "PFK12", kKfAttention, 0x7C}, {154, "MAKE_SHIFT", kKfMakeShift, 0},
    {155, "MAKE_SHIFT", kKfMakeShift, 0}, {156, "MAKE_SHIFT", kKfMakeShift, 0}, {157, "PFK13", kKfAttention, 0xC1},
    {158, "PFK14", kKfAttention, 0xC2},  {159, "PFK15", kKfAttention, 0xC3}, {160, "PFK16", kKfAttention, 0xC4},
    {161, "PFK17", kKfAttention, 0xC5},  {162, "EINP", kKfEraseInput, 0},    {163, "PFK18", kKfAttention, 0xC6},
    {164, "PFK19", kKfAttention, 0xC7},  {165, "EEOF", kKfEraseEof, 0},      {166, "DOWN", kKfDown, 0},
    {167, "PFK1", kKfAttention, 0xF1},   {168, "PFK2", kKfAttention, 0xF2},  {169, "RIGHT2", kKfRight2, 0},
    {170, "SPACE", kKfSpace, 0},         {171, "PFK3", kKfAttention, 0xF3},  {172, "PFK4", kKfAttention, 0xF4},
    {173, "DVCNL", kKfDvcnl, 0},         {174, "PFK5", kKfAttention, 0xF5},  {175, "PFK6", kKfAttention, 0xF6},
    {176, "PFK7", kKfAttention, 0xF7},   {177, "UP", kKfUp, 0},              {178, "PFK8", kKfAttention, 0xF8},
    {179, "DP", kKfDup, 0},              {180, "PFK9", kKfAttention, 0xF9},  {181, "MAKE_ALT", kKfMakeAlt, 0},
    {182, "MAKE_ALT", kKfMakeAlt, 0},    {183, "MAKE_ALT", kKfMakeAlt, 0},   {184, "CAPS_LOCK", kKfCapsLock, 0},
    {185, "ENTER", kKfAttention, 0x7D},  {186, "HOME", kKfHome, 0},          {187, "ATTN", kKfAttn, 0},
    {188, "TREQ", kKfAttention, 0xF0},   {189, "RESET", kKfReset, 0},        {190, "MONOCASE", kKfMonocase, 0},
    {191, "NULL", kKfNull, 0},           {192, "BREAK_SHIFT", kKfBreakShift, 0},
    {193, "BREAK_SHIFT", kKfBreakShift, 0}, {194, "BREAK_SHIFT", kKfBreakShift, 0},
    {195, "FERASE", kKfErasePrevious, 0},
};

using KeyTable = std::array<Te3270KeyRow, kKeyTableRows>;

const KeyTable& keyTable() {
  static const KeyTable table = [] {
    KeyTable t;
    t.fill(Te3270KeyRow{});
    t[kKeyRowDup] = {kKfDup, 0, "DP"};
    t[kKeyRowFieldMark] = {kKfFieldMark, 0, "FM"};
    for (int c = 33; c <= 126; ++c) t[static_cast<size_t>(c)] = {kKfCharacter, static_cast<uint8_t>(c), ""};
    for (const NamedRow& r : kNamedRows) t[static_cast<size_t>(r.index)] = {r.function, r.aid, r.name};
    for (int c = 0x81; c <= 0xFF; ++c)
      t[static_cast<size_t>(c - 128 + kKeyRowFerase)] = {kKfCharacter, static_cast<uint8_t>(c), ""};
    return t;
  }();
  return table;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool wordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}
bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

const char* const kTe3270BuiltInKeymap =
    "generic { clear = '^z'; flinp = '^x'; enter = '^m'; delete = '^d' | '^?';"
    "       synch = '^r'; reshow = '^v'; eeof = '^e'; tab = '^i';"
    "       btab = '^b'; nl = '^n'; left = '^h'; right = '^l';"
    "       up = '^k'; down = '^j'; einp = '^w'; reset = '^t';"
    "       xoff = '^s'; xon = '^q'; escape = '^c'; ferase = '^u';"
    "\t\t fm = '^y';"
    "       insrt = '\\E ';"
    "       pa1 = '^p1'; pa2 = '^p2'; pa3 = '^p3';"
    "       pfk1 = '\\E1'; pfk2 = '\\E2'; pfk3 = '\\E3'; pfk4 = '\\E4';"
    "       pfk5 = '\\E5'; pfk6 = '\\E6'; pfk7 = '\\E7'; pfk8 = '\\E8';"
    "       pfk9 = '\\E9'; pfk10 = '\\E0'; pfk11 = '\\E-'; pfk12 = '\\E=';"
    "       pfk13 = '\\E!'; pfk14 = '\\E@'; pfk15 = '\\E#'; pfk16 = '\\E$';"
    "       pfk17 = '\\E%'; pfk18 = '\\E\\^'; pfk19 = '\\E&'; pfk20 = '\\E*';"
    "       pfk21 = '\\E('; pfk22 = '\\E)'; pfk23 = '\\E_'; pfk24 = '\\E+';"
    "}";

const Te3270KeyRow& KeyTableRow(int index) {
  static const Te3270KeyRow kEmpty{};
  return index >= 0 && index < kKeyTableRows ? keyTable()[static_cast<size_t>(index)] : kEmpty;
}

int ascii_to_index(std::string_view name) {
  const KeyTable& t = keyTable();
  for (size_t i = 0; i < t.size(); ++i)
    if (*t[i].name && sameName(t[i].name, name)) return static_cast<int>(i);
  return -1;
}

int32_t Te3270KeymapLookup(std::string_view name) {
  // The map names keys of other keyboards too (flinp, synch, xoff, xon, escape): they have
  // no row, and their sequences do nothing. Reshow repaints the screen.
  if (sameName(name, "reshow")) return kKeymapRedisplay;
  return ascii_to_index(name);
}

// ---- the key-map language ----

CKeyTermCap::CKeyTermCap(std::string_view text, Lookup lookup) : text_(text), lookup_(std::move(lookup)) {}

bool CKeyTermCap::fail(const std::string& what) {
  if (error_.empty()) error_ = "line " + std::to_string(line_) + ": " + what;
  return false;
}

CKeyTermCap::Token CKeyTermCap::peek() {
  if (!peeked_) {
    peekedToken_ = next();
    peeked_ = true;
  }
  return peekedToken_;
}

CKeyTermCap::Token CKeyTermCap::next() {
  if (peeked_) {
    peeked_ = false;
    return peekedToken_;
  }
  // White space and comments between tokens.
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == '#') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (c == '\n') ++line_;
      ++pos_;
    } else {
      break;
    }
  }
  if (pos_ >= text_.size()) return Token::End;
  char c = text_[pos_];
  word_.clear();
  if (wordCharacter(c)) {
    while (pos_ < text_.size() && wordCharacter(text_[pos_])) word_ += text_[pos_++];
    if (word_.size() > kKeymapWordMax) {
      fail("a name longer than " + std::to_string(kKeymapWordMax) + " characters");
      return Token::Bad;
    }
    return Token::Word;
  }
  ++pos_;
  switch (c) {
    case '{': return Token::Open;
    case '}': return Token::Close;
    case '=': return Token::Equals;
    case '|': return Token::Bar;
    case ';': return Token::Semicolon;
    case '\'': break;
    default: {
      char what[48];
      std::snprintf(what, sizeof what, "unexpected character 0x%02x", static_cast<unsigned char>(c));
      fail(what);
      return Token::Bad;
    }
  }
  // A quoted string: printable characters, ^x control characters, backslash escapes.
  for (;;) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') {
      fail("a string without its closing quote");
      return Token::Bad;
    }
    unsigned char ch = static_cast<unsigned char>(text_[pos_++]);
    if (ch == '\'') return Token::String;
    if (ch == '^' || ch == '\\') {
      unsigned char x = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0;
      if (!printable(x)) {
        fail(ch == '^' ? "a caret without its character" : "a backslash without its character");
        return Token::Bad;
      }
      ++pos_;
      if (ch == '^') {
        ch = x == '?' ? 0x7F : (x & 0x1F);
      } else {
        static constexpr std::pair<char, char> kEscapes[] = {{'E', 27}, {'e', 27}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
        ch = x;
        for (const auto& [letter, byte] : kEscapes)
          if (x == letter) ch = static_cast<unsigned char>(byte);
      }
    } else if (!printable(ch)) {
      char what[48];
      std::snprintf(what, sizeof what, "character 0x%02x in a string", ch);
      fail(what);
      return Token::Bad;
    }
    word_ += static_cast<char>(ch);
    if (word_.size() > kKeymapSequenceMax) {
      fail("a string longer than " + std::to_string(kKeymapSequenceMax) + " bytes");
      return Token::Bad;
    }
  }
}

// Adds one sequence; a sequence that is a prefix of another, or one already bound to
// another function, is refused.
bool CKeyTermCap::add(Te3270Keymap& tree, const std::string& sequence, int32_t value) {
  if (sequence.empty()) return true;
  if (printable(static_cast<unsigned char>(sequence[0])))
    return fail("a sequence that begins with a printable character");
  int parent = -1;  // -1: the top level
  for (size_t i = 0; i < sequence.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(sequence[i]);
    bool last = i + 1 == sequence.size();
    int first = parent < 0 ? tree.root : tree.nodes[static_cast<size_t>(parent)].child;
    int found = -1;
    for (int n = first; n >= 0; n = tree.nodes[static_cast<size_t>(n)].next)
      if (tree.nodes[static_cast<size_t>(n)].character == b) found = n;
    if (found >= 0) {
      int32_t v = tree.nodes[static_cast<size_t>(found)].value;
      if (last) {
        if (v == kKeymapHasChildren) return fail("a sequence that begins a longer one");
        return v == value || fail("a sequence bound to two functions");
      }
      if (v != kKeymapHasChildren) return fail("a sequence that begins with a shorter one");
      parent = found;
      continue;
    }
    // New nodes go in front of their siblings.
    tree.nodes.push_back({b, last ? value : kKeymapHasChildren, first, -1});
    int made = static_cast<int>(tree.nodes.size()) - 1;
    if (parent < 0) {
      tree.root = made;
    } else {
      tree.nodes[static_cast<size_t>(parent)].child = made;
    }
    parent = made;
  }
  return true;
}

// name = input | input ... ; each input one or more strings joined. The definition's
// sequences are added together or not at all.
bool CKeyTermCap::definition(Te3270Keymap& tree) {
  if (next() != Token::Word) return fail("a definition must begin with a name");
  std::string name = word_;
  if (next() != Token::Equals) return fail("'" + name + "' without '='");
  std::vector<std::string> inputs;
  for (;;) {
    std::string input;
    if (peek() != Token::String) return fail("'" + name + "' without a quoted input");
    while (peek() == Token::String) {
      next();
      input += word_;
      if (input.size() > kKeymapSequenceMax)
        return fail("an input of '" + name + "' longer than " + std::to_string(kKeymapSequenceMax) + " bytes");
    }
    inputs.push_back(std::move(input));
    Token t = next();
    if (t == Token::Semicolon) break;
    if (t != Token::Bar) return fail("'" + name + "' not ended by ';'");
  }
  int32_t value = lookup_ ? lookup_(name) : kKeymapNoFunction;
  const int kept = static_cast<int>(tree.nodes.size());
  for (const std::string& input : inputs) {
    if (add(tree, input, value)) continue;
    // Undo the definition's earlier inputs: new nodes stand in front of the old ones
    // they were added beside.
    auto unlink = [&](int& link) {
      while (link >= kept) link = tree.nodes[static_cast<size_t>(link)].next;
    };
    unlink(tree.root);
    for (size_t i = 0; i < static_cast<size_t>(kept); ++i) unlink(tree.nodes[i].child);
    tree.nodes.resize(static_cast<size_t>(kept));
    error_ += " ('" + name + "')";
    return false;
  }
  return true;
}

Te3270KeymapBuild CKeyTermCap::GetEntry() {
  auto tree = std::make_shared<Te3270Keymap>();
  // Names: words in groups separated by '|'.
  bool names = false;
  for (;;) {
    Token t = peek();
    if (t == Token::Word) {
      next();
      names = true;
    } else if (t == Token::Bar && names) {
      next();
      if (peek() != Token::Word) {
        fail("a name group without a name");
        break;
      }
    } else {
      break;
    }
  }
  if (error_.empty() && !names) fail("an entry must begin with its names");
  if (error_.empty() && next() != Token::Open) fail("the names are not followed by '{'");
  if (error_.empty()) {
    while (peek() != Token::Close && peek() != Token::End && peek() != Token::Bad)
      if (!definition(*tree)) break;
    if (error_.empty() && next() != Token::Close) fail("the entry is not ended by '}'");
  }
  Te3270KeymapBuild built;
  if (tree->root >= 0) built.tree = std::move(tree);
  built.error = error_;
  if (built.error.empty() && !built.tree) built.error = "no key is defined";
  return built;
}

Te3270KeymapBuild InitKeyTermCapControl(const char* source, const CKeyTermCap::Lookup& lookup) {
  return CKeyTermCap(source ? source : kTe3270BuiltInKeymap, lookup).GetEntry();
}

// ---- the record's key map ----

void InitMapping(Te3270State& s) {
  static const Te3270KeymapBuild built = InitKeyTermCapControl(nullptr, Te3270KeymapLookup);
  if (!s.keymap && !built.error.empty())
    TE_Trace(kTraceErrors, "%s: key map: %s; keys other than characters ring the bell\n", "InitMapping",
             built.error.c_str());
  s.keymap = built.tree;
  for (int i = 0; i < kKeyTableRows; ++i)
    if (KeyTableRow(i).function == kKfSpace) {
      s.spaceKey = i;
      break;
    }
  init_keyboard(s);
}

void init_keyboard(Te3270State& s) {
  s.keyInput.clear();
  s.inSequence = false;
  s.keymapState = -1;
}

namespace {

// Appends bytes to keyInput, keeping its free room; a key that does not fit rings the
// bell and is dropped.
void append(Te3270State& s, std::initializer_list<uint8_t> bytes) {
  if (s.keyInput.size() + bytes.size() > kKeyInputSize - kKeyInputRoom) {
    ++s.bells;
    return;
  }
  s.keyInput.insert(s.keyInput.end(), bytes);
}

void endSequence(Te3270State& s) {
  s.inSequence = false;
  s.keymapState = -1;
}

}  // namespace

void QueueKeyRow(Te3270State& s, int row) {
  if (row < 0 || row > 0xFF || row == 127) return;
  append(s, {static_cast<uint8_t>(row)});
  TerminalIn(s);
}

int DataFromTerminal(Te3270State& s, const uint8_t* bytes, int count) {
  const Te3270Keymap* tree = s.keymap.get();
  for (int i = 0; i < count; ++i) {
    uint8_t d = bytes[i];
    if (!s.inSequence) {
      if (d >= 0x20 && d < 0x7F) {
        append(s, {d});
        continue;
      }
      if (d >= 0x80) {
        append(s, {127, static_cast<uint8_t>(d - 128)});
        continue;
      }
      if (d == kKeyRowDup || d == kKeyRowFieldMark) {
        append(s, {d});
        continue;
      }
    }
    int level = !tree ? -1 : s.inSequence ? s.keymapState : tree->root;
    s.inSequence = true;
    int found = -1;
    for (int n = level; n >= 0; n = tree->nodes[static_cast<size_t>(n)].next) {
      uint8_t c = tree->nodes[static_cast<size_t>(n)].character;
      if (c == d || c == 0xFF) {
        found = n;
        break;
      }
    }
    if (found < 0) {
      // An unknown sequence: the bell, and the rest of these bytes go with it.
      ++s.bells;
      endSequence(s);
      break;
    }
    const Te3270Keymap::Node& node = tree->nodes[static_cast<size_t>(found)];
    if (node.value == kKeymapHasChildren) {
      s.keymapState = node.child;
      continue;
    }
    endSequence(s);
    if (node.value == kKeymapRedisplay) {
      MarkAllChanged(s);
    } else if (node.value >= 0 && node.value <= 0xFF && node.value != 127) {
      append(s, {static_cast<uint8_t>(node.value)});
    }
  }
  TerminalIn(s);
  return count;
}

}  // namespace bv
