// What the session runtime calls of the IBM 3270 and 5250 engines: one object per
// engine stands for its screen record (IbmScreen) and, for 5250, its control object.
//
// ibm_create_3270 returns the 3270 engine (ibm_3270.cpp), ibm_create_5250 the 5250
// engine (ibm_5250.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bv {

struct app_s;

class IbmEngine {
 public:
  virtual ~IbmEngine();

  // Engine kind: 1 the 3270 engine, 2 the 5250 engine.
  virtual int kind() const = 0;

  // Received host bytes of one piece; complete when the piece ended with IAC EOR
  // (5250 GotData, 3270 emu_output with the record-complete and data-arriving flags).
  virtual void gotData(const uint8_t* bytes, int length, bool complete) = 0;
  // One whole inbound 3270 record (DataFromNetwork); the bytes consumed.
  virtual int dataFromNetwork(const uint8_t* bytes, int length) { (void)bytes; return length; }
  // One key code (5250 ProcessKey, 3270 emu_input).
  virtual void processKey(int code) = 0;
  // 3270 model switch (emu_changeto) and terminal-type names (get_ttype, GetNameByIndex).
  virtual void changeTo(int model) { (void)model; }
  virtual std::string terminalTypeName() = 0;
  // Screen identity: 32 lower-case hex digits, or empty.
  virtual std::string screenHash() { return {}; }
  virtual void clear() {}                           // Clear3270 / Cls
  virtual void refresh() {}                         // InvalidateScreen + RefreshScreen
  virtual void paint() {}                           // stdiopaint
  virtual void paintStatus() {}                     // _paintStatus
  virtual void caretBlink() {}                      // caret_blink: the screen's caret on or off
  virtual void resize(int pixelWidth, int pixelHeight) { (void)pixelWidth, (void)pixelHeight; }
  virtual void onConnect() {}
  virtual void display(const std::string& text) { (void)text; }  // 5250 Display at the caret
  virtual void moveCursor(int column, int row) { (void)column, (void)row; }
  // Column and row of a window pixel (fws_x_to_cp, fws_y_to_cp; 3270 rows from the bottom).
  virtual int xToCp(int x) { return x; }
  virtual int yToCp(int y) { return y; }
  // Rows, columns and cells (low byte the character), rows counted from the top.
  virtual int screenRows() const { return 24; }
  virtual int screenCols() const { return 80; }
  virtual int cellAt(int row, int col) const { (void)row, (void)col; return ' '; }
  // The cursor, rows counted from the top.
  virtual int cursorRow() const { return 0; }
  virtual int cursorCol() const { return 0; }
  // One row as text at its full width (attribute positions, nulls and hidden fields as
  // blanks), or empty when the engine has no such form.
  virtual std::string screenLine(int row) const { (void)row; return {}; }
  // Whether the cursor stands in a non-display (password) field: keys typed there are
  // not traced by value.
  virtual bool cursorInHiddenField() { return false; }
  // Colours: the 19-entry table indexed from 1 (3270), SetRGBEntry / SetFGColorWithColor
  // / SetBGColorWithColor (5250).
  virtual void setRGBEntry(int index, uint32_t colour) { (void)index, (void)colour; }
  virtual int setFGColorWithColor(int attribute, int index) { (void)attribute, (void)index; return 0; }
  virtual int setBGColorWithColor(int index) { (void)index; return 0; }
  // The configuration's code page (its name is the section of the code-page file): the
  // 3270 national set of that name, the 5250 tables of that section (SetEmInCP). It counts
  // from the next host record or key on.
  virtual void setCodePage(const std::string& file, const std::string& name) { (void)file, (void)name; }

  // Record fields the runtime reads and writes.
  int model = 1;                    // 3270 model 1-4 / 5250 terminal model index
  bool extendedAttributes = false;
  std::string statusText = "DISCONNECTED";
  uint16_t* unitcs = nullptr;       // Unicode to key code (owned, TCSFreeTbl)
  uint16_t* tcsuni = nullptr;       // its reverse for the codes 512-1279 (owned)
  bool bsdel = false;
  bool holdUpdates = false;         // screen-update hold flag
  uint32_t colours[20] = {};        // colour table, entries 1-19
  uint32_t screenColours[2] = {};
  uint32_t backgrounds[13] = {};
  uint32_t fieldColours[4] = {};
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
