#include "platform/forms/forms.h"
#include "platform/forms/plain_label.h"
#include "platform/forms/screen_colours.h"

#include <algorithm>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace bv {

namespace {

constexpr int kRowHeight = 44;  // a finger can hit it
// The titles of a form's rows share one column: as wide as the widest title, within these.
constexpr int kMinTitleWidth = 110;
constexpr int kMaxTitleWidth = 170;
const QString kMark = QString::fromUtf8("\u2713");

}  // namespace

void MorFormRow::setTitle(const QString& title) {
  title_ = title;
  setAccessibleName(title);
  if (name_) name_->setText(title);
  if (auto* info = qobject_cast<QLabel*>(control_); info && kind_ == FormRowKind::Info) {
    info->setText(title);
    info->setAccessibleName(title);
  }
  if (auto* button = qobject_cast<QPushButton*>(control_); button && kind_ == FormRowKind::Plain) {
    button->setText(title);
    button->setAccessibleName(title);
  }
}

MorFormRow::MorFormRow(MorForm* form, FormRowKind kind, const QString& title, FormBinding binding, QWidget* parent)
    : QWidget(parent), form_(form), kind_(kind), title_(title), binding_(std::move(binding)) {
  setAccessibleName(title);
  setMinimumHeight(kRowHeight);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(12, 2, 12, 2);
  auto* name = plainLabel(title, this);
  if (kind == FormRowKind::Plain) {
    auto* button = new QPushButton(title, this);
    button->setFlat(true);
    button->setAccessibleName(title);
    button->setMinimumHeight(kRowHeight - 4);
    paintAs(button, ScreenPart::Row);  // a flat button: its text is drawn on the row
    connect(button, &QPushButton::clicked, this, [this] { tap(); });
    line->addWidget(button, 1);
    delete name;
    control_ = button;
    return;
  }
  if (kind == FormRowKind::Info) {
    // Read out as the text it shows; the focus passes it by.
    name->setAccessibleName(title);
    name->setAlignment(Qt::AlignCenter);
    line->addWidget(name, 1);
    control_ = name;
    return;
  }
  name_ = name;
  setTitleWidth(kMinTitleWidth);
  line->addWidget(name);
  switch (kind) {
    case FormRowKind::Label: {
      auto* value = new QPushButton(this);
      value->setFlat(true);
      value->setAccessibleName(title);
      value->setStyleSheet("text-align: right;");
      paintAs(value, ScreenPart::Value);
      connect(value, &QPushButton::clicked, this, [this] { tap(); });
      control_ = value;
      break;
    }
    case FormRowKind::Text:
    case FormRowKind::SecureText:
    case FormRowKind::Number: {
      auto* edit = new QLineEdit(this);
      edit->setAccessibleName(title);
      edit->setClearButtonEnabled(true);
      for (QAbstractButton* clear : edit->findChildren<QAbstractButton*>()) clear->setAccessibleName("Clear " + title);
      if (kind == FormRowKind::SecureText) edit->setEchoMode(QLineEdit::Password);
      if (kind == FormRowKind::Number) edit->setInputMethodHints(Qt::ImhDigitsOnly);
      connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!loading_) commit(t);
      });
      control_ = edit;
      break;
    }
    case FormRowKind::Switch: {
      auto* box = new QCheckBox(this);
      box->setAccessibleName(title);
      connect(box, &QCheckBox::toggled, this, [this](bool on) {
        if (!loading_) commit(on ? "1" : "0");
      });
      control_ = box;
      break;
    }
    case FormRowKind::Check: {
      auto* box = new QCheckBox(this);
      box->setAccessibleName(title);
      // Any change of the box (a click, Space, a screen reader's toggle) is a tap; the
      // state then follows the screen's answer (reload), not the change alone.
      connect(box, &QCheckBox::toggled, this, [this] {
        if (loading_) return;
        tap();
        reload();
      });
      control_ = box;
      break;
    }
    case FormRowKind::Slider: {
      auto* slider = new QSlider(Qt::Horizontal, this);
      slider->setAccessibleName(title);
      connect(slider, &QSlider::valueChanged, this, [this](int v) {
        if (!loading_) commit(QString::number(v));
      });
      control_ = slider;
      break;
    }
    case FormRowKind::Segmented: {
      segmentBox_ = new QWidget(this);
      segmentBox_->setAccessibleName(title);
      new QHBoxLayout(segmentBox_);
      segmentBox_->layout()->setContentsMargins(0, 0, 0, 0);
      segmentBox_->layout()->setSpacing(0);
      segments_ = new QButtonGroup(this);
      segments_->setExclusive(true);
      connect(segments_, &QButtonGroup::idClicked, this, [this](int id) {
        if (!loading_) commit(QString::number(id));
      });
      control_ = segmentBox_;
      break;
    }
    case FormRowKind::Plain:
    case FormRowKind::Info:
      break;
  }
  const bool box = kind == FormRowKind::Switch || kind == FormRowKind::Check;
  line->addStretch(box ? 1 : 0);
  line->addWidget(control_, box ? 0 : 1);
}

void MorFormRow::setPlaceholder(const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(control_)) edit->setPlaceholderText(text);
}

void MorFormRow::setSegments(const QStringList& segments) {
  if (!segments_) return;
  for (QAbstractButton* b : segments_->buttons()) {
    segments_->removeButton(b);
    delete b;
  }
  for (int i = 0; i < segments.size(); ++i) {
    auto* b = new QPushButton(segments[i], segmentBox_);
    b->setCheckable(true);
    b->setMinimumWidth(0);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // the row's width decides
    b->setAccessibleName(title_ + " " + segments[i]);
    segments_->addButton(b, i);
    segmentBox_->layout()->addWidget(b);
  }
  reload();
}

void MorFormRow::setRange(int low, int high) {
  if (auto* slider = qobject_cast<QSlider*>(control_)) slider->setRange(low, high);
}

void MorFormRow::setEditable(bool editable) {
  if (control_) control_->setEnabled(editable);
}

void MorFormRow::setBadgeColor(const QColor& colour) {
  if (!badge_) {
    badge_ = plainLabel(this);
    badge_->setFixedSize(120, 24);
    badge_->setAccessibleName(title_ + " Color");
    static_cast<QHBoxLayout*>(layout())->insertWidget(1, badge_);
  }
  badge_->setStyleSheet(QString("background: %1; border: 1px solid rgb(160,160,160);").arg(colour.name()));
  badge_->setProperty("badgeColor", colour);
}

QColor MorFormRow::badgeColor() const { return badge_ ? badge_->property("badgeColor").value<QColor>() : QColor(); }

void MorFormRow::reload() {
  if (!binding_.get) return;
  loading_ = true;
  QString v = binding_.get();
  if (auto* edit = qobject_cast<QLineEdit*>(control_)) {
    if (edit->text() != v) edit->setText(v);
  } else if (auto* box = qobject_cast<QCheckBox*>(control_)) {
    box->setChecked(kind_ == FormRowKind::Check ? !v.isEmpty() : v.toInt() != 0);
  } else if (auto* slider = qobject_cast<QSlider*>(control_)) {
    slider->setValue(v.toInt());
  } else if (segments_) {
    if (QAbstractButton* b = segments_->button(v.toInt())) b->setChecked(true);
  } else if (auto* button = qobject_cast<QPushButton*>(control_)) {
    // A label row shows the value at its right; a plain row with a value shows it
    // centred in place of its title (empty: the title).
    button->setText(kind_ == FormRowKind::Plain && v.isEmpty() ? title_ : v);
  }
  loading_ = false;
}

QString MorFormRow::shownValue() const {
  if (auto* edit = qobject_cast<QLineEdit*>(control_)) return edit->text();
  if (auto* box = qobject_cast<QCheckBox*>(control_)) {
    if (kind_ == FormRowKind::Check) return box->isChecked() ? kMark : QString();
    return box->isChecked() ? "1" : "0";
  }
  if (auto* slider = qobject_cast<QSlider*>(control_)) return QString::number(slider->value());
  if (segments_) return QString::number(segments_->checkedId());
  if (auto* button = qobject_cast<QPushButton*>(control_); button && (kind_ == FormRowKind::Label || binding_.get))
    return button->text();
  return {};
}

int MorFormRow::titleWidthHint() const { return name_ ? name_->sizeHint().width() : 0; }

void MorFormRow::setTitleWidth(int width) {
  // A title longer than the column keeps its own width rather than lose letters.
  if (name_) name_->setFixedWidth(std::max(width, titleWidthHint()));
}

void MorFormRow::setAvailable(bool available) {
  available_ = available;
  setEnabled(available);
  const QString description = available ? QString() : QStringLiteral("not available");
  setAccessibleDescription(description);
  if (control_) control_->setAccessibleDescription(description);
}

void MorFormRow::setNote(const QString& note) {
  note_ = note;
  if (auto* box = qobject_cast<QCheckBox*>(control_)) box->setText(note);
  setAccessibleDescription(note);
  if (control_) control_->setAccessibleDescription(note);
}

void MorFormRow::tap() {
  if (!available_) return;
  if (form_->didSelectCell) form_->didSelectCell(this);
}

void MorFormRow::enter(const QString& value) {
  if (auto* edit = qobject_cast<QLineEdit*>(control_)) {
    edit->setText(value);
  } else if (auto* box = qobject_cast<QCheckBox*>(control_)) {
    if (kind_ == FormRowKind::Check) {
      if (box->isChecked() != !value.isEmpty()) box->click();
    } else {
      box->setChecked(value.toInt() != 0);
    }
  } else if (auto* slider = qobject_cast<QSlider*>(control_)) {
    slider->setValue(value.toInt());
  } else if (segments_) {
    if (QAbstractButton* b = segments_->button(value.toInt())) b->click();
  }
}

void MorFormRow::commit(const QString& value) {
  if (check_) {
    // An emptied field is being typed anew: only the save refuses it.
    const QString problem = value.isEmpty() ? QString() : check_(value);
    if (!problem.isEmpty() && form_->onRefused) form_->onRefused(problem);
    if (problem.isEmpty() && !told_.isEmpty() && form_->onTaken) form_->onTaken(told_);
    told_ = problem;
  }
  if (binding_.set) binding_.set(value);
}

// ---------------------------------------------------------------------------

MorFormSection::MorFormSection(const QString& header, QWidget* parent) : QWidget(parent), header_(header) {
  setAccessibleName(header.isEmpty() ? QString("Section") : header);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 8, 0, 8);
  column_->setSpacing(0);
  if (!header.isEmpty()) {
    auto* h = plainLabel(header.toUpper(), this);
    h->setStyleSheet("padding-left: 12px;");
    paintAs(h, ScreenPart::Muted);
    column_->addWidget(h);
  }
}

void MorFormSection::add(MorFormRow* row) {
  paintAs(row, ScreenPart::Row);
  column_->addWidget(row);
  rows_.push_back(row);
}

// ---------------------------------------------------------------------------

MorForm::MorForm(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows take the keys; the area scrolls to the focused one. Focused itself it showed
  // no focus and had no name.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* contents = new QWidget(scroll);
  contents->setObjectName("formContents");
  paintAs(contents, ScreenPart::Page);
  column_ = new QVBoxLayout(contents);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addStretch(1);
  scroll->setWidget(contents);
  outer->addWidget(scroll);
}

MorFormSection* MorForm::addSection(const QString& header) {
  auto* s = new MorFormSection(header, column_->parentWidget());
  column_->insertWidget(column_->count() - 1, s);
  sections_.push_back(s);
  return s;
}

MorFormRow* MorForm::addRow(MorFormSection* section, FormRowKind kind, const QString& title, FormBinding binding) {
  auto* row = new MorFormRow(this, kind, title, std::move(binding), section);
  section->add(row);
  row->reload();
  if (QWidget* control = row->control()) control->installEventFilter(this);
  // A longer title widens the column of every row, so the controls line up.
  int column = kMinTitleWidth;
  for (MorFormRow* r : rows()) column = std::max(column, std::min(kMaxTitleWidth, r->titleWidthHint()));
  for (MorFormRow* r : rows()) r->setTitleWidth(column);
  return row;
}

void MorForm::clear() {
  for (MorFormSection* s : sections_) {
    s->hide();
    s->setParent(nullptr);
    s->deleteLater();
  }
  sections_.clear();
}

bool MorForm::eventFilter(QObject* watched, QEvent* event) {
  auto* control = qobject_cast<QWidget*>(watched);
  if (!control) return false;
  if (event->type() == QEvent::FocusIn) {
    // Once the rows are laid out (a screen that has just opened lays them out after).
    QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(control)] {
      if (shown && shown->hasFocus()) scroll_->ensureWidgetVisible(shown);
    });
    return false;
  }
  if (event->type() == QEvent::KeyPress && arrowsMoveAmongRows_) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    return moveAmongRows(control, key->key());
  }
  return false;
}

bool MorForm::moveAmongRows(QWidget* from, int key) {
  static const int kForward[] = {Qt::Key_Down, Qt::Key_Right, Qt::Key_End};
  static const int kBackward[] = {Qt::Key_Up, Qt::Key_Left, Qt::Key_Home};
  const bool forward = std::find(std::begin(kForward), std::end(kForward), key) != std::end(kForward);
  if (!forward && std::find(std::begin(kBackward), std::end(kBackward), key) == std::end(kBackward)) return false;
  std::vector<QWidget*> controls;
  for (MorFormRow* r : rows())
    if (QWidget* c = r->control(); c && (c->focusPolicy() & Qt::TabFocus) && c->isEnabled() && c->isVisibleTo(this))
      controls.push_back(c);
  const auto at = std::find(controls.begin(), controls.end(), from);
  if (at == controls.end()) return false;
  QWidget* to = key == Qt::Key_Home ? controls.front()
                : key == Qt::Key_End ? controls.back()
                : forward            ? (at + 1 == controls.end() ? *at : *(at + 1))
                                     : (at == controls.begin() ? *at : *(at - 1));
  to->setFocus(Qt::TabFocusReason);
  scroll_->ensureWidgetVisible(to);
  return true;  // at either end the focus stays
}

void MorForm::reloadValues() {
  for (MorFormSection* s : sections_)
    for (MorFormRow* r : s->rows()) r->reload();
}

MorFormSection* MorForm::section(const QString& header) const {
  for (MorFormSection* s : sections_)
    if (s->header() == header) return s;
  return nullptr;
}

MorFormRow* MorForm::row(const QString& title) const {
  for (MorFormSection* s : sections_)
    for (MorFormRow* r : s->rows())
      if (r->title() == title) return r;
  return nullptr;
}

std::vector<MorFormRow*> MorForm::rows() const {
  std::vector<MorFormRow*> all;
  for (MorFormSection* s : sections_) all.insert(all.end(), s->rows().begin(), s->rows().end());
  return all;
}

MorFormRow* findFormRow(QWidget* root, const QString& title) {
  for (MorFormRow* r : root->findChildren<MorFormRow*>())
    if (r->title() == title) return r;
  return nullptr;
}

bool makeDefaultRow(QWidget* chooser, const QString& title) {
  MorFormRow* row = findFormRow(chooser, title);
  auto* button = row ? qobject_cast<QPushButton*>(row->control()) : nullptr;
  if (button) button->setDefault(true);
  return button != nullptr;
}

}  // namespace bv
