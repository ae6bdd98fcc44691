// Form screens: a column of titled sections, each a list of rows. A row shows a title and
// one control (switch, slider, text, secure text, segmented choice, a value label, or
// nothing: a plain tappable row). A row's value is bound to a getter and a setter, so the
// form reads its values from the object it edits (reloadValues) and writes each change
// back as it is made. Every control carries the row's title as its accessible name.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class QButtonGroup;
class QGroupBox;

namespace bv {

// A value as text: numbers and switches travel as their decimal text ("0"/"1").
struct FormBinding {
  std::function<QString()> get;
  std::function<void(const QString&)> set;
};

// Check: a check box whose click is a tap (the screen decides what it means); its value
// is the mark "\u2713" or nothing, and screen readers see its state. Info: the title as
// text only, nothing to press.
enum class FormRowKind { Plain, Label, Text, SecureText, Number, Switch, Slider, Segmented, Check, Info };

class MorForm;

class MorFormRow : public QWidget {
  Q_OBJECT

 public:
  MorFormRow(MorForm* form, FormRowKind kind, const QString& title, FormBinding binding, QWidget* parent);
  FormRowKind kind() const { return kind_; }
  QString title() const { return title_; }
  // A new title (a row whose text tells a state, such as a size).
  void setTitle(const QString& title);
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // The control's current value from the binding.
  void reload();
  // The value the control shows, as the binding would receive it.
  QString shownValue() const;
  // What a person does: a tap on a plain or label row, a new value in the control.
  void tap();
  void enter(const QString& value);

  void setPlaceholder(const QString& text);
  void setSegments(const QStringList& segments);
  // A slider's range.
  void setRange(int low, int high);
  // A typed row's check of what it holds: the reason it is refused, or nothing when it is
  // taken. The row keeps what was typed and tells the reason at once (onRefused of the
  // form), and takes it back once what it holds is taken (onTaken); the screen's save
  // refuses it by the same check.
  void setCheck(std::function<QString(const QString&)> check) { check_ = std::move(check); }
  void setEditable(bool editable);
  // A row whose screen this build does not have: shown greyed, its description (and that
  // of its control) "not available", a tap does nothing.
  void setAvailable(bool available);
  bool available() const { return available_; }
  // A short text beside the control saying why it is as it is (read out as its description).
  void setNote(const QString& note);
  QString note() const { return note_; }
  // A coloured patch beside the title (colour rows).
  void setBadgeColor(const QColor& colour);
  QColor badgeColor() const;
  QWidget* control() const { return control_; }
  // The title's column (rows with a control): the width its text needs, and the width given.
  int titleWidthHint() const;
  void setTitleWidth(int width);

 private:
  void commit(const QString& value);
  MorForm* form_;
  FormRowKind kind_;
  QString title_;
  FormBinding binding_;
  int tag_ = 0;
  std::function<QString(const QString&)> check_;
  QString told_;  // what the check last told
  bool loading_ = false;
  bool available_ = true;
  QString note_;
  QWidget* control_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* badge_ = nullptr;
  QButtonGroup* segments_ = nullptr;
  QWidget* segmentBox_ = nullptr;
};

class MorFormSection : public QWidget {
  Q_OBJECT

 public:
  MorFormSection(const QString& header, QWidget* parent);
  QString header() const { return header_; }
  void add(MorFormRow* row);
  const std::vector<MorFormRow*>& rows() const { return rows_; }

 private:
  QString header_;
  QVBoxLayout* column_;
  std::vector<MorFormRow*> rows_;
};

class MorForm : public QWidget {
  Q_OBJECT

 public:
  explicit MorForm(QWidget* parent = nullptr);

  MorFormSection* addSection(const QString& header);
  MorFormRow* addRow(MorFormSection* section, FormRowKind kind, const QString& title, FormBinding binding = {});
  // Removes every section (their rows go with them).
  void clear();
  void reloadValues();
  // A list to choose from: the arrows (and Home, End) move the focus among the rows' controls
  // and no further, as a list's keys do.
  void setArrowsMoveAmongRows(bool on) { arrowsMoveAmongRows_ = on; }

  const std::vector<MorFormSection*>& sections() const { return sections_; }
  MorFormSection* section(const QString& header) const;
  MorFormRow* row(const QString& title) const;
  std::vector<MorFormRow*> rows() const;

  // A tap on a plain or label row.
  std::function<void(MorFormRow*)> didSelectCell;
  // A value a row's check refused: the message to show.
  std::function<void(const QString&)> onRefused;
  // The value of a row that told a refusal (the message given) is taken now, or emptied to
  // be typed anew: what it told holds no longer.
  std::function<void(const QString&)> onTaken;

 protected:
  // A row's control that takes the focus is scrolled into view; a chooser's arrows.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool moveAmongRows(QWidget* from, int key);
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  bool arrowsMoveAmongRows_ = false;
  std::vector<MorFormSection*> sections_;
};

// The first row whose accessible name is the title (tests, screen readers).
MorFormRow* findFormRow(QWidget* root, const QString& title);

// A chooser made of form rows opens with the focus on the row of the current choice: its
// button becomes the default, which the popover (or the page) focuses. False when no row
// has the title.
bool makeDefaultRow(QWidget* chooser, const QString& title);

}  // namespace bv
