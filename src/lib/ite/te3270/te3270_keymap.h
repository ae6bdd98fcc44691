// The 3270 key map: the key table (one row per keyboard function or character), the
// key-map language that binds byte sequences to key-table rows, and the tree built from
// it. Keys reach the keyboard functions through it: tn3270_input turns a key code into
// the bytes of a terminal keyboard, DataFromTerminal matches them against the tree and
// queues key-table rows in keyInput, TerminalIn runs the queued rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct Te3270State;

// One row of the key table: the keyboard function it carries out and its code byte (the
// AID of an attention key, the character of a character key).
struct Te3270KeyRow {
  uint8_t function = 0;
  uint8_t code = 0;
  const char* name = "";
};

// Keyboard function codes of the key table.
enum : uint8_t {
  kKfNull = 1, kKfReset = 2, kKfMakeShift = 5, kKfBreakShift = 6, kKfMakeAlt = 7, kKfBreakAlt = 8,
  kKfMakeCtrl = 9, kKfCapsLock = 10, kKfMonocase = 11, kKfDvcnl = 12, kKfCharacter = 13, kKfSpace = 16,
  kKfDup = 17, kKfFieldMark = 18, kKfAttention = 19, kKfAttn = 20, kKfTest = 22, kKfEraseInput = 23,
  kKfEraseEof = 24, kKfDelete = 25, kKfInsert = 26, kKfTab = 27, kKfBackTab = 28, kKfNewLine = 29,
  kKfHome = 30, kKfUp = 31, kKfDown = 32, kKfRight = 33, kKfLeft = 34, kKfLeft2 = 35, kKfRight2 = 36,
  kKfErasePrevious = 46,
};

constexpr int kKeyTableRows = 324;
// Rows 0-127 by ASCII code; 128-195 the named functions; 196-323 the characters 0x81-0xFF.
constexpr int kKeyRowFerase = 195;   // also what a typed 0x80 reaches
constexpr int kKeyRowHome = 186;
constexpr int kKeyRowTestRequest = 188;
constexpr int kKeyRowDup = 28;
constexpr int kKeyRowFieldMark = 30;

// The row of a key-table index; an empty row (function 0) outside the table.
const Te3270KeyRow& KeyTableRow(int index);
// The index of the first row named name, without regard to case; -1 for none.
int ascii_to_index(std::string_view name);

// Values of a key-sequence tree node beside key-table indexes.
enum : int32_t {
  kKeymapNoFunction = -1,  // a name without a key-table row: the sequence does nothing
  kKeymapHasChildren = -2,
  kKeymapRedisplay = -3,   // repaint the whole screen
};

// The key-sequence tree, its nodes in one vector: a node's siblings and first child are
// indexes into it (-1: none). The top level starts at root.
struct Te3270Keymap {
  struct Node {
    uint8_t character = 0;
    int32_t value = kKeymapNoFunction;
    int next = -1;
    int child = -1;
  };
  std::vector<Node> nodes;
  int root = -1;
};

// What building a key map gave: the tree (whatever definitions came before a fault) and,
// on a fault, its description with the line it stands on.
struct Te3270KeymapBuild {
  std::shared_ptr<const Te3270Keymap> tree;  // null when no definition was taken
  std::string error;
};

// Limits of the language: the bytes of one input, and the characters of one name word.
constexpr size_t kKeymapSequenceMax = 500;
constexpr size_t kKeymapWordMax = 200;

// The key-map language: one entry "names { definitions }"; a definition binds a name to
// one or more inputs, each made of quoted strings written next to each other. Names are
// looked up with lookup (an unknown name gives -1).
class CKeyTermCap {
 public:
  using Lookup = std::function<int32_t(std::string_view)>;
  CKeyTermCap(std::string_view text, Lookup lookup);
  Te3270KeymapBuild GetEntry();

 private:
  enum class Token { Word, String, Open, Close, Equals, Bar, Semicolon, End, Bad };
  Token next();
  Token peek();
  bool fail(const std::string& what);
  bool definition(Te3270Keymap& tree);
  bool add(Te3270Keymap& tree, const std::string& sequence, int32_t value);

  std::string_view text_;
  Lookup lookup_;
  size_t pos_ = 0;
  int line_ = 1;
  std::string word_;  // the last word, or the bytes of the last string
  std::string error_;
  bool peeked_ = false;
  Token peekedToken_ = Token::End;
};

// The name lookup of the built-in map: key-table rows, and "reshow" as the repaint.
int32_t Te3270KeymapLookup(std::string_view name);
// source null: the built-in map text.
Te3270KeymapBuild InitKeyTermCapControl(const char* source, const CKeyTermCap::Lookup& lookup);
// The built-in map text.
extern const char* const kTe3270BuiltInKeymap;

// Builds the record's tree from the built-in map once; sets spaceKey.
void InitMapping(Te3270State& s);
// Empties keyInput and ends a sequence under way.
void init_keyboard(Te3270State& s);
// Queues one key-table row below 256 (a key without a sequence) and runs the queue.
void QueueKeyRow(Te3270State& s, int row);
// Matches bytes of a terminal keyboard against the tree, queues the rows they reach and
// runs the queue; returns count.
int DataFromTerminal(Te3270State& s, const uint8_t* bytes, int count);

}  // namespace bv
