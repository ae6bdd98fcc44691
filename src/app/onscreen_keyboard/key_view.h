// The view of one on-screen key: background, label, shift label or glyph in one of three
// looks (ordinary, coloured, remapped or macro-bound), the text and value the key sends,
// and touches and clicks reported to its keyboard as key-down and key-up.
#pragma once

#include <cstdint>
#include <string>

#include <QPointer>
#include <QWidget>

#include "session/keylayouts/keyboard_file.h"

namespace bv {

class MorFeatureList;
class MorKeyboard;

// The top-left point at which a box of boxWidth x boxHeight is drawn in a key of
// keyWidth x keyHeight at a label position (0 to 8 top left to bottom right, 9 centre).
// Positions outside 0 to 9 draw in the centre.
QPoint keyDrawPoint(double keyWidth, double keyHeight, double boxWidth, double boxHeight, int position);

class MorKey : public QWidget {
  Q_OBJECT

 public:
  // A key bound to the model, reporting to the keyboard; null when it cannot be made. The
  // switches blank the print-screen and scan keys whose feature is off.
  static MorKey* keyWithKeyModel(MorKeyModel* model, MorKeyboard* delegate, const MorFeatureList& features, bool phone);
  ~MorKey() override;

  MorKeyModel* keyModel() const { return model_; }
  // Forgets the model (its file is going away): the key draws and sends nothing after.
  void detachModel();
  // Both may go before the key does (a key taken over by another keyboard view).
  QPointer<MorKeyboard> delegate;  // hears keyDown and keyUp
  QPointer<MorKeyboard> keyboard;  // the keyboard that shows the key

  uint16_t keyChar = 0;
  float keyHeight = 1.0f, size = 1.0f;
  bool blank = false, hideKey = false, ctrlKey = false, printScreenKey = false, scanBarcodeKey = false;
  bool capsKey = false;
  int32_t shiftLock = 0;
  bool selected = false;
  bool doubleShift = false;
  std::string shiftFrom;
  std::string macroLabel;
  int remappedFontSize = 0;

  void assignFromModel();
  // Takes the frame from the model's computed frame; true when it changed.
  bool sizeFromModel();
  void updateMacroLabel();
  void setSelected(bool on);

  // The texts (UTF-16), as the key shows and sends them.
  std::u16string realLabel() const;
  std::u16string keyString() const;
  std::u16string shiftLabel() const;
  std::u16string label() const;
  std::string shiftTo() const;
  std::string shiftId() const;
  uint16_t keyValue() const;
  uint16_t realKeyValue() const;
  bool remapped() const;
  // The text the key types: its character while not remapped, else its key string;
  // caps lock swaps the case of a one-character text.
  std::u16string stringValue(bool capsLock) const;

  bool needsColored() const;
  bool needsOffset() const;
  bool isPhone() const { return phone_; }
  // A whole tap at once: what a screen reader's press does.
  void press();
  // The name screen readers and test drivers find the key by.
  static QString accessibleNameFor(const MorKey& key);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class MorKeyboard;  // the mouse's presses come through the keyboard
  MorKey(MorKeyModel* model, MorKeyboard* delegate, const MorFeatureList& features, bool phone);
  void touchBegan();
  void touchEnded();
  QPixmap background(bool selectedLook) const;

  MorKeyModel* model_ = nullptr;
  const MorFeatureList& features_;
  bool phone_ = false;
  bool pressed_ = false;
  QRect origRect_;
};

}  // namespace bv
