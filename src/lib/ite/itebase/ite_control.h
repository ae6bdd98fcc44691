// The control shape shared by the IBM engines: CIteControl supplies the empty default
// operations, CFwsCtrl binds a control to one character-cell screen record (owned) and
// wraps the fws calls. The engines derive their terminal from CFwsCtrl.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/ite/fws/fws.h"

namespace bv {

struct CPoint {
  int32_t x = 0, y = 0;
};
struct CSize {
  int32_t cx = 0, cy = 0;  // columns (or pixels across), rows (or pixels down)
};

// A coloured stretch of the screen collected while text runs are written: 1-based column
// and row of its first cell, its length in cells (it may pass row ends), the colours and
// the attribute flags.
struct ColourRun {
  int32_t column = 1, row = 1, length = 0;
  uint32_t text = 0, background = 0, flags = 0;
};

class CIteControl {
 public:
  virtual ~CIteControl() = default;
  virtual void FireEWriteError() {}
  virtual void FireEConnect() {}
  virtual void OnMessageOn() {}
  virtual void OnMessageOff() {}
  virtual void OnInsertOn() {}
  virtual void OnInsertOff() {}
  virtual void AddMousePress(int, CPoint) {}
};

class CFwsCtrl : public CIteControl {
 public:
  CFwsCtrl();
  ~CFwsCtrl() override;
  CFwsCtrl(const CFwsCtrl&) = delete;
  CFwsCtrl& operator=(const CFwsCtrl&) = delete;

  virtual void OnDestroy();
  virtual void OnSetFocus() { Focus(); }
  virtual void OnKillFocus() { Unfocus(); }
  // Type 1 only suppresses drawing; every other type fits the screen to the window
  // (the window's cell size, fws_fitwindow).
  virtual void OnSize(int type, int width, int height);
  virtual int OnCreate(void* createStruct);
  virtual int ProcessKey(unsigned key) = 0;
  CSize GetCharSize() const;
  int GetNumColumns() const { return m_pTE ? m_pTE->columns : 0; }
  int GetNumLines() const { return m_pTE ? m_pTE->rows : 0; }

  IbmScreen* screen() const { return m_pTE; }
  void setWindow(HWND window) { m_window = window; }
  HWND window() const { return m_window; }

  // fws wrappers: each needs the screen record.
  void NewFgc(uint32_t colour);
  void NewBgc(uint32_t colour);
  void BlockCaret(int block, int steady);
  void ShowCaret(int on);
  void CaretPos(int column, int row, int keepVisible);
  void SetColorMode(int mode);
  void CBaseLock(int on);
  void SetScrl(int rows, int columns);
  void ScrSize(int rows, int columns);
  void Focus();
  void Unfocus();
  void ClearScreen();
  void Display(const char* text);
  virtual void Redraw();

 protected:
  IbmScreen* te() const;  // the screen record; a programming error without one

  HWND m_window = nullptr;
  uint8_t m_destructiveBackspace = 0;
  IbmScreen* m_pTE = nullptr;
  int32_t m_caretCol = 0, m_caretRow = 0;
  std::vector<ColourRun> m_colourRuns;
};

}  // namespace bv
