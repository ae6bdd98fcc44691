// The screen on which a person chooses keyboard layouts (main, supplemental keypad,
// hardware-keyboard layout), with, by the opener's mask, the transparency controls, a
// "Scan Barcode" row and the "Key Remapping" section that binds a new label and text
// to any on-screen key through the user key map.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/onscreen_keyboard/keyboard_view.h"
#include "app/onscreen_keyboard/rules/layout_choice.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace bv {

class MorKey;
class MorKeyboardCatalog;
class MorKeyboardViewController;

// What the picker tells its opener. The defaults do nothing.
class MorKeybPickerDelegate {
 public:
  virtual ~MorKeybPickerDelegate() = default;
  virtual void layoutSelected(const std::string& name) { (void)name; }
  virtual void layoutSelected(const std::string& name, int layoutType) { (void)name, (void)layoutType; }
  virtual void transparentValueChanged(float alpha, bool on) { (void)alpha, (void)on; }
};

// The item of the remapping section: the key being remapped and its three texts.
struct MorKeyRemapModel {
  QPointer<MorKey> key;  // not owned
  std::string keyText, keyLabel, keySends;
  void setKey(MorKey* k);
  void loadKeySettings();
};

// The remapping section's detail screen; while a key is being chosen it is the capture
// delegate of the window's keyboard controller.
class MorKeyRemapSection : public QWidget, public MorKeyboardDelegate {
  Q_OBJECT

 public:
  MorKeyRemapSection(int mode, MorKeyboardViewController& keyboards, QWidget* parent = nullptr);
  ~MorKeyRemapSection() override;

  MorKeyRemapModel item;
  // The layouts the capture keyboard shows (empty: the mode's default).
  std::string capturePortrait, captureLandscape;
  std::function<void()> closed;  // Done, Cancel or Delete Key Assignment

  // Opening clears the item's key.
  void open();
  void selectKey();  // "Select Key"
  void done();
  void cancel();
  void deleteKeyAssignment();
  QWidget* captureScreen() const { return captureScreen_; }
  QLineEdit* keyLabelField() const { return keyLabel_; }
  QLineEdit* keySendsField() const { return keySends_; }
  QPushButton* selectKeyRow() const { return selectKey_; }

  // ---- capture delegate ----
  bool capturesKeys() const override { return true; }
  void keyDown(MorKey* key) override;

 private:
  void showItem();
  void endCapture();
  int mode_;
  MorKeyboardViewController& keyboards_;
  // Null once the window's keyboards are gone (the window closed with the picker open).
  QPointer<MorKeyboardViewController> keyboardsAlive_;
  QPushButton* selectKey_;
  QLineEdit* keyLabel_;
  QLineEdit* keySends_;
  QPointer<QWidget> captureScreen_;
};

class MorKeybPicker : public QWidget {
  Q_OBJECT

 public:
  // The layouts are the catalogue's file of the mode. keyboards: the window's keyboards,
  // on which a key to remap is chosen (the remapping section is offered only with them).
  MorKeybPicker(MorKeyboardCatalog& catalog, MorKeyboardViewController* keyboards, int mask, int mode, const std::string& selectedMain, const std::string& selectedSupplemental,
                const std::string& selectedExternal, QWidget* parent = nullptr);
  ~MorKeybPicker() override;

  MorKeybPickerDelegate* delegate = nullptr;
  // The opener closes the picker, redisplays the session and starts the camera reader.
  std::function<void()> scanBarcode;

  float kbdAlpha() const { return kbdAlpha_; }
  void setKbdAlpha(float alpha);
  bool kbdTransparent() const { return kbdTransparent_; }
  void setKbdTransparent(bool on);

  bool grouped() const { return choices_.grouped; }
  int typeMask() const { return typeMask_; }
  const std::vector<std::string>& keybList() const { return choices_.keybList; }
  // Taps the layout row with the tag, as a person would.
  void selectRow(int tag);
  // The row with the tag, or with the title (null when none).
  QTreeWidgetItem* row(int tag) const;
  QTreeWidgetItem* rowTitled(const QString& title) const;
  bool checked(int tag) const;
  // The list of rows; it takes the keyboard focus like the other choosers' lists.
  QTreeWidget* table() const { return table_; }
  MorKeyRemapSection* remapSection() const { return remap_; }
  QSlider* alphaSlider() const { return slider_; }
  QCheckBox* transparentSwitch() const { return switch_; }

 protected:
  // The list's keys: the arrows (and Home, End) move among the rows a person can choose,
  // passing over the section headers; Return, Enter and Space choose the current row as a
  // click does. The keyboard comes to the list on the chosen layout.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void didSelect(QTreeWidgetItem* item);
  // The rows a tap acts on (layouts, "Scan Barcode", "Remap Key"), in the order shown.
  std::vector<QTreeWidgetItem*> choosableRows() const;
  void transparencyChanged();

  int typeMask_;
  int mode_;
  LayoutChoices choices_;
  QStackedWidget* pages_;
  QTreeWidget* table_;
  MorKeyRemapSection* remap_ = nullptr;
  QSlider* slider_ = nullptr;
  QCheckBox* switch_ = nullptr;
  float kbdAlpha_ = 0;
  bool kbdTransparent_ = false;
};

}  // namespace bv
