// The control shape shared by the IBM engines: CIteControl supplies the empty default
// operations, CFwsCtrl binds a control to one character-cell screen record (owned) and
// wraps the fws calls. The engines derive their terminal from CFwsCtrl.
#pragma once

#include <cstdint>

#include "lib/ite/fws/fws.h"

namespace bv {

struct CPoint {
  int32_t x = 0, y = 0;
};
struct CSize {
  int32_t cx = 0, cy = 0;  // columns (or pixels across), rows (or pixels down)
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
  // Type 1 only suppresses drawing; every other type refits the window.
  virtual void OnSize(int type, int width, int height);
  virtual int OnCreate(void* createStruct);
  virtual int ProcessKey(unsigned key) = 0;
  CSize GetCharSize() const;
  int GetNumColumns() const { return m_pTE ? m_pTE->columns : 0; }
  int GetNumLines() const { return m_pTE ? m_pTE->rows : 0; }

  te3270* screen() const { return m_pTE; }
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
  void Redraw();

 protected:
  te3270* te() const;  // the screen record; a programming error without one

  HWND m_window = nullptr;
  uint8_t m_destructiveBackspace = 0;
  te3270* m_pTE = nullptr;
  int32_t m_caretCol = 0, m_caretRow = 0;
  std::vector<FwsRun> m_colourRuns;
};

}  // namespace bv
