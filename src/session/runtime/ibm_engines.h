// What the session runtime calls of the IBM 3270 and 5250 engines: host pieces and keys
// go in; cells, the cursor and the screen hash come out, rows always counted from the
// top; the session's colours are handed in with one call per configuration push. Each
// engine draws on its own character-cell screen record (IbmScreen) in the session's
// window.
//
// ibm_create_3270 returns the 3270 engine (ibm_3270.cpp), ibm_create_5250 the 5250
// engine (ibm_5250.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bv {

struct app_s;

// The colour configuration of an IBM session. Colour numbers are 1-based; a number
// outside an engine's table selects nothing.
struct IbmColours {
  std::array<std::optional<uint32_t>, 19> rgb;  // "RGBMap0" to "RGBMap18" where set (0x00BBGGRR)
  int background = 0;                           // "colorbg0"
  std::array<int, 4> fields = {};               // "colorfg5" to "colorfg8" (3270)
  // "5250colfg0", "5250colfg18", "5250colfg24", "5250colfg2", "5250colfg8", "5250colfg16",
  // "5250colfg26" (5250).
  std::array<int, 7> attributes5250 = {};
  int cursor = 0;  // "CursorColor"
};

class IbmEngine {
 public:
  virtual ~IbmEngine();

  // ---- In: host pieces and keys

  // Received host bytes of one piece of a record; complete when the piece ended it
  // (5250 GotData, 3270 emu_output with the record-complete and data-arriving flags).
  virtual void gotData(const uint8_t* bytes, int length, bool complete) = 0;
  // The record whose pieces came so far will never be complete (the host changed the
  // record modes before its end): what was gathered of it is dropped, and the next piece
  // begins a new record.
  virtual void dropRecord() {}
  // One whole 3270 record made by the session itself (the banner): DataFromNetwork; the
  // bytes consumed.
  virtual int dataFromNetwork(const uint8_t* bytes, int length) { (void)bytes; return length; }
  // The host buffers to the trace, for debugging (3270: DumpBuffer and DumpAttrBuffer).
  virtual void dumpHostBuffer() {}
  // A character of ISO 8859-1 as the host's code page writes it: the banner a session
  // writes into its own screen reads as the host's text would (the 3270 engine's national
  // set; code page 037 elsewhere).
  virtual uint8_t hostByte(uint8_t c) const;
  // One key code of the shared key-code space (5250 ProcessKey, 3270 emu_input).
  virtual void processKey(int code) = 0;
  // The cursor to a cell (a tap, a recorded move); a cell outside the screen is ignored.
  virtual void moveCursor(int column, int row) { (void)column, (void)row; }

  // ---- Out: cells and the cursor, rows counted from the top

  virtual int screenRows() const { return 24; }
  virtual int screenCols() const { return 80; }
  // A cell; its low byte is the character.
  virtual int cellAt(int row, int col) const { (void)row, (void)col; return ' '; }
  virtual int cursorRow() const { return 0; }
  virtual int cursorCol() const { return 0; }
  // One row as text at its full width (attribute positions, nulls and hidden fields as
  // blanks), or empty when the engine has no such form.
  virtual std::string screenLine(int row) const { (void)row; return {}; }
  // Screen identity: 32 lower-case hex digits, or empty.
  virtual std::string screenHash() { return {}; }
  // Whether the cursor stands in a non-display (password) field: keys typed there are
  // not traced by value.
  virtual bool cursorInHiddenField() { return false; }
  // The column and the row under a window pixel; -1 outside the screen.
  virtual int columnAt(int x) { (void)x; return -1; }
  virtual int rowAt(int y) { (void)y; return -1; }

  // ---- Configuration

  virtual std::string terminalTypeName() = 0;  // get_ttype, GetNameByIndex
  virtual void changeTo(int model) { (void)model; }  // 3270 model switch (emu_changeto)
  // The configuration's code page (its name is the section of the code-page file): the
  // 3270 national set of that name, the 5250 tables of that section (SetEmInCP). It counts
  // from the next host record or key on.
  virtual void setCodePage(const std::string& file, const std::string& name) { (void)file, (void)name; }
  // The session's colours; the screen is repainted when they changed. cursor takes the
  // cursor's colour when its number selects one. True when the screen's colours changed.
  virtual bool setColours(const IbmColours& colours, uint32_t& cursor) { (void)colours, (void)cursor; return false; }

  // ---- The window

  virtual void clear() {}                           // Clear3270 / Cls
  virtual void refresh() {}                         // InvalidateScreen + RefreshScreen
  virtual void paint() {}                           // the whole window: fws_paintwindow
  virtual void paintStatus() {}                     // _paintStatus
  virtual void caretBlink() {}                      // caret_blink: the screen's caret on or off
  // Shows or hides the caret (fws_showcaret); whether it was shown before.
  virtual bool showCaret(bool on) { (void)on; return false; }
  virtual void resize(int pixelWidth, int pixelHeight) { (void)pixelWidth, (void)pixelHeight; }
  virtual void onConnect() {}
  virtual void display(const std::string& text) { (void)text; }  // 5250 Display at the caret

  // Record fields the runtime reads and writes.
  int model = 1;                    // 3270 model 1-4 / 5250 terminal model index
  bool extendedAttributes = false;
  std::string statusText = "DISCONNECTED";
  uint16_t* unitcs = nullptr;       // Unicode to key code (owned, TCSFreeTbl)
  uint16_t* tcsuni = nullptr;       // its reverse for the codes 512-1279 (owned)
  bool bsdel = false;
  bool holdUpdates = false;         // screen-update hold flag
  // 3270 outbound buffer.
  bool sessionActive = false;
  std::vector<uint8_t> outbound;
  bool outboundComplete = false;
  bool tn3270e = false;
  bool headerDue = true;
  // Text of a non-display field (a password) may be in the outbound bytes / the last
  // host record: the trace shows only their count.
  bool outboundHidden = false;
  bool inboundHidden = false;
};

std::unique_ptr<IbmEngine> ibm_create_3270(app_s* app);
std::unique_ptr<IbmEngine> ibm_create_5250(app_s* app);

}  // namespace bv
