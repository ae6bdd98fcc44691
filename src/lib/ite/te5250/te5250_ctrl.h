// The 5250 display station as the session runtime sees it: one control that owns the
// character-cell screen record, the colour model and the loaded code-page tables, and
// answers the runtime's operations. CreateTe5250Ctrl creates it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/ite/itebase/ite_control.h"
#include "lib/ite/te5250/te5250_color.h"
#include "lib/ite/te5250/te5250_keys.h"
#include "lib/ite/te5250/te5250_session.h"

namespace bv {

class CDataStream;

// Where the station's records go: the bytes of one record, then the end-of-record mark
// when endOfRecord is set. The session runtime connects it to its connection.
using Send5250Hook = std::function<void(const uint8_t* bytes, int length, bool endOfRecord)>;

// The largest host record taken: a record's length field has 16 bits.
constexpr size_t kMaxHostRecord = 0x10000;

// Connection types the runtime may set.
enum : int { kConn5250None = 0, kConn5250Telnet = 4, kConn5250Tls = 8 };

class CTe5250Ctrl : public CFwsCtrl {
 public:
  CTe5250Ctrl();
  ~CTe5250Ctrl() override;

  int OnCreate(void* createStruct) override;
  void OnDestroy() override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnSize(int type, int width, int height) override;
  int ProcessKey(unsigned key) override;

  // Keyboard lock shown on the status line: "X SYSTEM" while the host has it, "X II"
  // after a refused key; empty when free.
  void OnLock(bool system);
  void OnUnlock();

  // Record intake: received host bytes, the last piece of a record with endOfRecord 1.
  void GotData(const uint8_t* bytes, int length, int endOfRecord);
  // The bytes taken of a record that will never be ended are dropped: the next piece
  // begins a new record.
  void DropRecord();
  void OnConnect();

  // Events of the session, the data stream and the keyboard.
  void OnData(EVENTDATA* data);
  void OnKeypress(KEYDATA* data);
  void OnMoveCursor(CPoint* point);
  void OnRefresh();
  void OnBeep();
  void OnEraseScreen();
  void OnResizeTE();
  // The screen font, fitted to the window (autosize) for the screen's columns from now
  // on: every resize gives the screen the window's cell size.
  void OnNewfont(pgltagLOGFONT* font);
  void UpdateDefaultBackground();
  void SetAttrColors();
  int SendOut(const uint8_t* bytes, int length, uint8_t ignored, uint8_t endOfRecord);
  void bcomout(const uint8_t* bytes, int length, uint8_t endOfRecord);
  void setSendHook(Send5250Hook hook) { m_send = std::move(hook); }

  // Clears the screen to an empty unlocked 24 x 80 screen (a clear-unit record).
  int Cls();
  // Writes text (ASCII) after an attribute at a 1-based row and column.
  void DisplayAttr(int attribute, int row, int column, const char* text);
  // Re-renders the whole display buffer and repaints.
  void Redraw() override;
  // Only displays from now on: never sends. 1 on, 0 refused while connected.
  uint8_t SetNotAnEmulator();
  // Loads the code-page table of a section ("NAME.unicode") of the IBM code-page file
  // (the runtime's file when path is empty); 0, or -1 with the built-in tables in use.
  int SetEmInCP(const char* path, const char* section);
  void GetCodepageFile(std::string& path) const;
  // Where this session's IBM code-page file lies (asked when a table is loaded, so a
  // file the person changes is found); tests and tools may point it elsewhere.
  void setCodepageFileResolver(std::function<std::string()> resolver) { m_codepageFile = std::move(resolver); }

  std::string ScreenHash() const;
  int IsPasting() const { return m_pasting; }
  uint8_t IsNotAnEmulator() const { return m_localDisplay; }
  uint8_t HaveReceivedEOR() const { return m_receivedEOR; }
  int GetFontSmoothing() const { return m_pTE ? m_pTE->fontQuality : 0; }
  void SetFontSmoothing(int value);
  void OnDestructiveBackspaceChanged();
  void setDestructiveBackspace(uint8_t on) { m_destructiveBackspace = on; }

  int GetEmulation() const { return TerminalModel(m_terminalIndex).emulation; }
  void SetEmulation(int number);
  int terminalIndex() const { return m_terminalIndex; }
  void setTerminalIndex(int index) { m_terminalIndex = index; }
  const Terminal5250Model& model() const { return TerminalModel(m_terminalIndex); }

  bool GetIsConnected() const { return m_connection != nullptr; }
  int GetConnectionType() const { return m_connectionType; }
  // Only 0, 4 and 8 are connection types; anything else is refused (-1) and changes nothing.
  int SetConnectionType(int value);
  int GetLastError() const { return m_lastError; }
  void SetLastError(int value) { m_lastError = value; }
  uint8_t GetShowAttributes() const { return m_showAttributes; }
  void SetShowAttributes(uint8_t on);
  uint8_t beep() const { return m_beep; }
  void setBeep(uint8_t on) { m_beep = on; }

  // Colours (palette indexes; 0 or -1).
  int SetFGColor(int attribute, int index);
  int SetBGColor(int attribute, int index);
  int SetFGColorWithColor(int defaultTextIndex, int index);
  int SetBGColorWithColor(int index);
  int SetTextAttribute(int attribute, uint32_t flags);
  int GetTextAttribute(int attribute) const;
  int GetFGColor(int attribute) const;
  int GetBGColor(int attribute) const;
  uint32_t GetRGBEntry(int index) const { return m_colors.GetRGBEntry(index); }
  void SetRGBEntry(int index, uint32_t colour) { m_colors.SetRGBEntry(index, colour); }
  const CColor& colors() const { return m_colors; }

  void DisplayNL(const char* text);
  int GetCaretRow() const;
  int GetCaretCol() const;

  // The keyboard: every key and every tap on the screen go to it.
  void SetInput(std::unique_ptr<CInput> input) { m_pInput = std::move(input); }
  CInput* input() const { return m_pInput.get(); }
  void MoveCursor(int column, int bottomRow) {
    if (m_pInput) m_pInput->MoveCursor(column, bottomRow);
  }

  CSession* session() const { return m_pSession.get(); }
  CDataStream* dataStream() const { return m_pDataStream.get(); }
  CSesStruct* state() const { return m_pSession ? m_pSession->GetSession() : nullptr; }

 private:
  void ChangeEmulation();

  void* m_connection = nullptr;  // the runtime owns the connection; stays null here
  std::unique_ptr<CSession> m_pSession;
  std::unique_ptr<CDataStream> m_pDataStream;
  std::unique_ptr<CInput> m_pInput;
  Send5250Hook m_send;
  std::function<std::string()> m_codepageFile;  // where the IBM code-page file lies
  std::vector<uint16_t> m_codePageTable, m_inverseTable;  // loaded tables; empty: built-in
  int32_t m_lastError = 0;
  int32_t m_connectionType = kConn5250None;
  CColor m_colors;
  int32_t m_terminalIndex = kDefaultTerminalIndex;
  uint8_t m_beep = 0;
  pgltagLOGFONT m_fonts[2];
  uint8_t m_showAttributes = 0;
  uint8_t m_localDisplay = 0;
  uint8_t m_pasting = 0;
  uint8_t m_receivedEOR = 0;
};

// Creates the control for the window, its screen record made and focused; null without
// a window. OnDestroy lets go of the screen before the control goes.
std::unique_ptr<CTe5250Ctrl> CreateTe5250Ctrl(HWND window);

}  // namespace bv
