// The 3270 controller: the presentation space of one session (display codes, field
// attributes, extended attributes, cursor and buffer address), its model and sizes, the
// assembly of host records and the send buffer toward the host. Painting, replies and
// the keyboard work on this state; DataFromNetwork applies one host record to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bv {

struct Te3270Keymap;

// One 3278 model: its alternate (largest) size and the terminal type it offers.
struct Te3270Model {
  int model;
  int rows;
  int cols;
  const char* terminalType;
};
// Models 1 to 4 (3278-2 to -5); any other value gives model 1.
const Te3270Model& ModelOf(int model);

constexpr int kDefaultRows = 24;
constexpr int kDefaultCols = 80;
constexpr int kSendBufferSize = 2048;
// A host record longer than this is dropped whole, up to its end: no 3270 record comes
// near it, and collecting without limit would let a host exhaust memory.
constexpr int kMaxRecordLength = 1 << 20;

// Bits of hostFlags.
enum : uint8_t { kHostAttribute = 0x01, kHostGraphicEscape = 0x02 };
// Field attribute bits (the low six bits of an attribute byte).
enum : uint8_t {
  kFaProtected = 0x20,
  kFaNumeric = 0x10,
  kFaDisplayMask = 0x0C,
  kFaIntensified = 0x08,
  kFaNonDisplay = 0x0C,
  kFaModified = 0x01,
};
// Extended attribute words: background colour in bits 0-3, foreground in 8-11,
// highlighting in 12-15.
enum : uint16_t { kAwBackground = 0x000F, kAwForeground = 0x0F00, kAwHighlight = 0xF000 };
enum : int {
  kHlDefault = 1, kHlGraphicEscape = 2, kHlReverse = 4, kHlUnderscore = 8, kHlBlink = 12,
};
enum : int { kColorDefault = 11 };

// Operator status flags (statusFlags).
enum : int { kStatusSystemLocked = 1, kStatusTerminalWait = 2, kStatusInsert = 3 };

// Why the parser refused (part of) a host record: the reason a TN3270E negative
// response gives.
enum class Te3270Fault : uint8_t { None, CommandReject, OperationCheck };

// What a read command or a Read Partition asked of the reply builder.
enum class Te3270Read : uint8_t { None, Buffer, Modified, ModifiedAll };

// Query Reply codes a Read Partition asked for (all of them, or a list).
struct Te3270Query {
  bool all = false;
  std::vector<uint8_t> codes;
};

struct Te3270State {
  Te3270State();

  // The national code page host bytes are read and typed letters sent in (kIbmLocale…
  // of te3270_codes.h), set by whoever configures the session.
  int locale = 0;

  // Model and sizes.
  int model = 1;
  int emulation = 1;
  int extendedAttributes = 0;
  int altRows = kDefaultRows, altCols = kDefaultCols;
  int screenRows = kDefaultRows, screenCols = kDefaultCols;
  int bufferSize = kDefaultRows * kDefaultCols;
  bool fixedSize = false;
  int allowed3270 = 0;
  int in3270 = 0;
  std::string terminalType;

  // Presentation space, bufferSize positions each.
  std::vector<uint8_t> host;
  std::vector<uint8_t> hostFlags;
  std::vector<uint16_t> attrWords;
  uint16_t currentCharAttr = 0;
  int bufferAddress = 0;
  int cursorAddress = 0;
  int lowestChanged = 0;
  int highestChanged = -1;
  std::vector<uint8_t> rowChanged;
  bool colourRangesReset = false;
  bool hasFields = false;  // the screen was formatted at the last repaint  // a WCC reset asked the screen to drop colour ranges

  // Parser.
  bool expectCommand = true;
  bool graphicEscape = false;
  bool orderSeen = false;
  int aid = 0;
  // TN3270E as the telnet negotiation agreed it (never guessed from the data): host
  // records carry a 5-byte header; with the RESPONSES function the host may ask for a
  // response to a record.
  bool tn3270eActive = false;
  bool tn3270eResponses = false;
  bool tn3270eHeaderDue = true;
  Te3270Read pendingRead = Te3270Read::None;
  Te3270Query pendingQuery;
  int alarms = 0;           // sound-alarm WCCs to ring
  int keyboardRestores = 0; // keyboard-restore WCCs (typed-ahead keys to run)
  std::string lastError;    // the last rejected record, for the trace
  Te3270Fault fault = Te3270Fault::None;  // and why it was rejected

  // Local options of the Yale order.
  int homeRow = 0, leftMargin = 0;
  uint32_t localOptions = 0;
  std::vector<uint8_t> tabStops;

  // Record assembly: the pieces of a host record until the call with rxEOR set, which
  // takes the record whole.
  std::vector<uint8_t> record;
  bool rxEOR = false;
  bool recordTooLong = false;  // the record under way passed kMaxRecordLength: dropped to its end

  // Send buffer toward the host; tx_send hands it to the connection and may empty it.
  std::vector<uint8_t> sendBuffer;
  bool sendEOR = false;
  std::function<void(Te3270State&)> tx_send;
  // Sends one whole record, its TN3270E header included (a response), and its end.
  std::function<void(const uint8_t* bytes, int length)> tx_record;

  // Operator status.
  uint32_t statusFlags[4] = {};
  std::string statusText = "DISCONNECTED";

  // Replies toward the host: staged here, handed to the send buffer as one record.
  std::vector<uint8_t> inbound;
  bool aidPending = false;  // an attention key waits for its reply to be handed on
  bool replyHidden = false; // the last reply may carry text of a non-display field

  // Keyboard.
  bool insertMode = false;
  bool operatorError = false;  // a refused key locked the keyboard until Reset
  // Keys typed ahead while the keyboard was locked: key-table rows as the key map queues
  // them (a character of 0x80 or more as 127 and its value less 128); 5 bytes stay free.
  std::vector<uint8_t> keyInput;
  std::shared_ptr<const Te3270Keymap> keymap;  // the key-sequence tree, built once
  int keymapState = -1;                         // first node of the level being matched
  bool inSequence = false;                      // a key sequence is under way
  int spaceKey = 0;                             // key-table row of the space key
  int bells = 0;                   // refused keys to ring for
  bool breakWanted = false;        // the attention (break) key: telnet IAC BRK to send
};

// Session set-up.
void set_emulation_screen_sizes(Te3270State& s);
std::string get_ttype(Te3270State& s, int model, int extended);
int emu_changeto(Te3270State& s, int model);
void init_3270(Te3270State& s);
void Init3270(Te3270State& s);
void Clear3270(Te3270State& s);
int SetIn3270(Te3270State& s, int want, int allowed);

// Host bytes: collected until the call that ends the record (rxEOR set; it may bring no
// bytes), then the record is taken whole: in TN3270E by the type its header gives.
void tn3270_output(Te3270State& s, const uint8_t* bytes, int length);
// The bytes collected of a record that will never be ended are dropped: the next bytes
// begin a new record.
void tn3270_drop_record(Te3270State& s);
// One whole host record; returns the bytes consumed.
int DataFromNetwork(Te3270State& s, const uint8_t* bytes, int length, int endOfRecord = 1);

// A Yale local-option sub-order; returns the bytes used (0: the record ended in it).
int OptOrder(Te3270State& s, const uint8_t* bytes, int length);

// Bytes toward the host; returns how many were taken.
int DataToNetwork(Te3270State& s, const uint8_t* bytes, int size, int endOfRecord);

// Operator status: sets or clears a status flag and its text.
void SetStatus(Te3270State& s, int type, bool on);
void FireEvents(Te3270State& s, int type, bool on);

// Fields.
bool IsAttribute(const Te3270State& s, int p);
int FieldInc(const Te3270State& s, int p);
int FieldDec(const Te3270State& s, int p);
uint8_t FieldAttributes(const Te3270State& s, int p);
void ModifyMdt(Te3270State& s, int p, bool on);
bool Formatted(const Te3270State& s);
// Marks a position changed for the next repaint; MarkAllChanged the whole buffer.
void MarkChanged(Te3270State& s, int p);
void MarkAllChanged(Te3270State& s);
// Stores a character position (display code, flags, character attribute word) and marks
// it changed when any of the three differs: a null that takes other colours shows them.
void StorePosition(Te3270State& s, int p, uint8_t code, uint8_t flags, uint16_t word);
// Whether a non-display field holds any character: such text (a password) is kept out
// of traces.
bool HiddenText(const Te3270State& s);
// Whether the cursor stands in a non-display field (what is typed there is secret).
bool CursorInHiddenField(const Te3270State& s);

// Decodes a 12- or 14-bit buffer address.
int DecodeAddress(uint8_t b1, uint8_t b2);

// Replies (te3270_reply.cpp). The reply builders stage bytes and hand them to the send
// buffer as one record.
void AddChar(Te3270State& s, uint8_t byte);
void DoReadModified(Te3270State& s, uint8_t command);
void DoReadBuffer(Te3270State& s);
// Query Reply sets.
enum : uint8_t {
  kQrImplicitPartition = 0x01, kQrColor = 0x02, kQrHighlighting = 0x04, kQrReplyModes = 0x08,
  kQrUsableArea = 0x10, kQrSummary = 0x20, kQrCharacterSets = 0x40, kQrAlphanumericPartitions = 0x80,
  kQrAll = 0xFF,
};
void DoWSFQueryList(Te3270State& s, uint8_t set);
void SendToIBM(Te3270State& s);
void Home(Te3270State& s);
// After a host record: the reads and queries it asked for are answered and, after a
// keyboard restore, the keys typed ahead are run.
void FinishHostRecord(Te3270State& s);

// Keyboard (te3270_keyboard.cpp).
constexpr size_t kKeyInputSize = 100;
constexpr size_t kKeyInputRoom = 5;  // bytes of keyInput kept free
// One key code of the shared key-code space (characters as their ISO 8859-1 code) through
// the key map (te3270_keymap.h); destructiveBackspace makes backspace erase the previous
// character.
void tn3270_input(Te3270State& s, int keyCode, bool destructiveBackspace = false);
// One key-table row; false when the keyboard is locked by the host and the key must wait.
bool AcceptKeystroke(Te3270State& s, int row);
// Runs the keys typed ahead while the keyboard allows; true when every one was run.
bool TerminalIn(Te3270State& s);

}  // namespace bv
