// The key editor: one on-screen key edited in place (its label and the text it sends,
// or a reset to the layout file's key). It stores nothing until it closes; apply() is
// what closing it does.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/onscreen_keyboard/key_view.h"  // QPointer<MorKey> needs the whole class

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace bv {

class MorKeyEditViewController;
class MorUserKeymap;

class MorKeyEditDelegate {
 public:
  virtual ~MorKeyEditDelegate() = default;
  virtual void mapKeyReset(MorKeyEditViewController* editor) { (void)editor; }
};

class MorKeyEditViewController : public QWidget {
  Q_OBJECT

 public:
  // Forces the system keyboard visible while the editor lives; closing it stores into
  // the key map.
  MorKeyEditViewController(MorKey* key, MorUserKeymap& keymap, QWidget* parent = nullptr);
  ~MorKeyEditViewController() override;

  MorKey* key() const { return key_; }
  bool wasReset = false;
  MorKeyEditDelegate* delegate = nullptr;

  QLineEdit* keySends = nullptr;
  QLineEdit* label = nullptr;
  QLineEdit* shiftLabel = nullptr;
  QSpinBox* labelPosition = nullptr;
  QSpinBox* shiftPosition = nullptr;
  QSpinBox* labelSize = nullptr;
  QSpinBox* shiftSize = nullptr;
  QWidget* advancedView = nullptr;
  QPushButton* resetButton = nullptr;

  // The reset button: drop the key's remapping; the delegate does it at once.
  void keyReset();
  // Marks the reset only.
  void markReset() { wasReset = true; }
  // Closing: stores the label and text for the key (or drops its entry after a reset)
  // and tells whoever listens (the window's keyboards).
  void apply();

 signals:
  // The key map changed the keys with the value.
  void keyRemapped(uint16_t value);

 private:
  QPointer<MorKey> key_;
  MorUserKeymap& keymap_;
};

}  // namespace bv
