// The small pickers of the configuration screens: the terminal models of one emulation
// family (MorEmulationViewController), the 16-colour palette (MorColorPickerViewController)
// and a single choice among texts that reports its own tag with the answer
// (MorSimpleSelector), so one screen can tell several lists apart.
#pragma once

#include <QMargins>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/settings_screens/rules/editor_rules.h"
#include "platform/forms/popover.h"  // pageWithBack
#include "lib/util/stringdict.h"

class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace bv {

class MorFeatureList;

class MorForm;

// Where a file dialog that saves something for the person starts: the desktop's Documents
// folder when there is one, else the home folder (never the folder the program was
// started from).
QString desktopSaveFolder();

// A settings screen's top bar in its column: a back button, hidden until the screen is
// given a way back (then Escape and Alt+Left in the screen press it, as on every pushed
// page), and the title in bold. Returns the back button.
QPushButton* addTitleBar(QWidget* screen, QVBoxLayout* column, const QString& title, const QString& backText,
                         const QString& backName, QMargins margins = {});

class MorEmulationViewController : public QWidget {
  Q_OBJECT

 public:
  // The switches decide which emulations are offered (ADDS).
  static MorEmulationViewController* initAsUNIX(const MorFeatureList& features, QWidget* parent = nullptr);
  static MorEmulationViewController* initAs3270(const MorFeatureList& features, QWidget* parent = nullptr);
  static MorEmulationViewController* initAs5250(const MorFeatureList& features, QWidget* parent = nullptr);
  MorEmulationViewController(EmulationFamily family, const MorFeatureList& features, QWidget* parent = nullptr);

  std::optional<std::string> emulationNameFromNumber(int n) const;
  // Marks the emulation and makes its row the list's current one (where the focus is
  // when the list opens), scrolled into view.
  void selectByEmulationNumber(int n);
  int selected() const { return selected_; }
  QListWidget* table() const { return table_; }
  bool tn3270Mode() const { return family_ == EmulationFamily::Ibm3270; }
  bool tn5250Mode() const { return family_ == EmulationFamily::Ibm5250; }


 signals:
  // The chosen emulation number.
  void emulationSelected(int number);

 protected:
  // Return, Enter and Space choose the current row, as a click does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  EmulationFamily family_;
  std::vector<EmulationChoice> choices_;
  int selected_ = -1;
  QListWidget* table_;
};

class MorColorPickerViewController : public QWidget {
  Q_OBJECT

 public:
  MorColorPickerViewController(const StringDict& configuration, bool ibm, QWidget* parent = nullptr);
  static QColor colorFromIndex(int n);
  static QColor colorFromDictionary(const StringDict& d, int n);
  QPushButton* button(int paletteNumber) const { return buttons_.at(paletteNumber - 1); }
  // The slot's colour now: its button takes the focus when the picker opens.
  void selectByPaletteNumber(int paletteNumber);


 signals:
  // The chosen palette number, 1 to 16.
  void colorSelected(int paletteNumber);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The arrows move the focus in the grid (Up and Down by a row) and no further.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool ibm_;
  std::vector<QPushButton*> buttons_;
};

class MorSimpleSelector : public QWidget {
  Q_OBJECT

 public:
  MorSimpleSelector(int tag, const QString& title, const QStringList& items, QWidget* parent = nullptr);
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // Marks the choice; the focus starts on it when the list opens.
  void selectByIndex(int i);
  void selectByName(const QString& name);
  // The choice the focus starts on when the list opens, unmarked (a list that shows no mark).
  void setCurrentIndex(int i);
  void setCurrentName(const QString& name) { setCurrentIndex(static_cast<int>(items_.indexOf(name))); }
  // The index that carries the check mark, -1 when none.
  int checkedIndex() const;
  MorForm* form() const { return form_; }
  void choose(int index);

 signals:
  // A row was chosen (its check mark already moved there).
  void selected(int index, const QString& text, bv::MorSimpleSelector* selector);

 public:

 private:
  int tag_;
  QStringList items_;
  MorForm* form_;
  int checked_ = -1;
};

}  // namespace bv
