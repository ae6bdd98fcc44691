#include "app/settings_screens/pickers.h"

#include <algorithm>

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QStandardPaths>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/config/features.h"
#include "platform/forms/forms.h"
#include "platform/forms/plain_label.h"
#include "platform/forms/screen_colours.h"

namespace bv {

namespace {

const QString kCheck = QString::fromUtf8("  \u2713");

}  // namespace

QString desktopSaveFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QDir(documents).exists()) return documents;
  return QDir::homePath();
}

QPushButton* addTitleBar(QWidget* screen, QVBoxLayout* column, const QString& title, const QString& backText,
                         const QString& backName, QMargins margins) {
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(margins);
  auto* back = new QPushButton(backText, screen);
  back->setAccessibleName(backName);
  back->hide();
  pressWithBackKeys(screen, back);
  bar->addWidget(back);
  auto* heading = plainLabel(title, screen);
  heading->setAlignment(Qt::AlignCenter);
  heading->setMinimumHeight(32);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  bar->addWidget(heading, 1);
  column->addLayout(bar);
  return back;
}

MorEmulationViewController* MorEmulationViewController::initAsUNIX(const MorFeatureList& features, QWidget* parent) {
  return new MorEmulationViewController(EmulationFamily::Unix, features, parent);
}
MorEmulationViewController* MorEmulationViewController::initAs3270(const MorFeatureList& features, QWidget* parent) {
  return new MorEmulationViewController(EmulationFamily::Ibm3270, features, parent);
}
MorEmulationViewController* MorEmulationViewController::initAs5250(const MorFeatureList& features, QWidget* parent) {
  return new MorEmulationViewController(EmulationFamily::Ibm5250, features, parent);
}

MorEmulationViewController::MorEmulationViewController(EmulationFamily family, const MorFeatureList& features,
                                                       QWidget* parent)
    : QWidget(parent), family_(family), choices_(emulationChoices(family, features.on(MOR_FEATURE_ADDS))) {
  setAccessibleName("Emulations");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  table_ = new QListWidget(this);
  table_->setAccessibleName("Emulations");
  for (const EmulationChoice& c : choices_) {
    auto* item = new QListWidgetItem(c.name, table_);
    item->setData(Qt::UserRole, c.number);
    item->setData(Qt::AccessibleTextRole, QString(c.name));
    item->setSizeHint(QSize(0, 40));
  }
  column->addWidget(table_);
  table_->installEventFilter(this);
  connect(table_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    emit emulationSelected(item->data(Qt::UserRole).toInt());
  });
}

std::optional<std::string> MorEmulationViewController::emulationNameFromNumber(int n) const {
  for (const EmulationChoice& c : choices_)
    if (c.number == n) return std::string(c.name);
  return std::nullopt;
}

void MorEmulationViewController::selectByEmulationNumber(int n) {
  selected_ = n;
  for (int i = 0; i < table_->count(); ++i) {
    QListWidgetItem* item = table_->item(i);
    bool on = item->data(Qt::UserRole).toInt() == n;
    item->setText(QString(choices_[i].name) + (on ? kCheck : QString()));
    if (on) {
      table_->setCurrentRow(i, QItemSelectionModel::NoUpdate);  // the mark shows the choice
      table_->scrollToItem(item);
    }
  }
}

bool MorEmulationViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != table_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  static const int kChoose[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
  if ((key->modifiers() & ~Qt::KeypadModifier) || std::find(std::begin(kChoose), std::end(kChoose), key->key()) == std::end(kChoose))
    return false;
  if (QListWidgetItem* item = table_->currentItem(); item && !key->isAutoRepeat())
    emit emulationSelected(item->data(Qt::UserRole).toInt());
  return true;
}

// ---------------------------------------------------------------------------

QColor MorColorPickerViewController::colorFromIndex(int n) {
  PaletteRGB c = bv::colorFromIndex(n);
  return QColor(c.r, c.g, c.b);
}

QColor MorColorPickerViewController::colorFromDictionary(const StringDict& d, int n) {
  PaletteRGB c = bv::colorFromDictionary(d, n);
  return QColor(c.r, c.g, c.b);
}

MorColorPickerViewController::MorColorPickerViewController(const StringDict& configuration, bool ibm, QWidget* parent)
    : QWidget(parent), ibm_(ibm) {
  setAccessibleName("Colors");
  paintAs(this, ScreenPart::Row);
  for (int n = 1; n <= 16; ++n) {
    auto* b = new QPushButton(this);
    b->setAccessibleName(QString("Color %1").arg(n));
    b->setFlat(true);
    b->setAutoFillBackground(true);
    b->setStyleSheet(QString("background: %1; border: 1px solid rgb(200,200,200);")
                         .arg(colorFromDictionary(configuration, n).name()));
    b->setProperty("fill", colorFromDictionary(configuration, n));
    connect(b, &QPushButton::clicked, this, [this, n] { emit colorSelected(n); });
    b->installEventFilter(this);
    buttons_.push_back(b);
  }
  resize(223, 183);
}

void MorColorPickerViewController::resizeEvent(QResizeEvent*) {
  std::vector<PickerRect> cells = colorPickerLayout(width(), height());
  for (size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setGeometry(QRectF(cells[i].x, cells[i].y, cells[i].w, cells[i].h).toRect());
}

void MorColorPickerViewController::selectByPaletteNumber(int paletteNumber) {
  // The popover (or the page) gives the focus to the default button as it opens.
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setDefault(static_cast<int>(i) + 1 == paletteNumber);
}

bool MorColorPickerViewController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const auto at = std::find(buttons_.begin(), buttons_.end(), watched);
  if (at == buttons_.end() || (key->modifiers() & ~Qt::KeypadModifier)) return false;
  // Four to a row, as the layout places them.
  static const std::pair<int, int> kSteps[] = {{Qt::Key_Left, -1}, {Qt::Key_Right, 1}, {Qt::Key_Up, -4}, {Qt::Key_Down, 4}};
  for (const auto& [k, step] : kSteps) {
    if (key->key() != k) continue;
    const long to = (at - buttons_.begin()) + step;
    if (to >= 0 && to < static_cast<long>(buttons_.size())) buttons_[static_cast<size_t>(to)]->setFocus(Qt::TabFocusReason);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

MorSimpleSelector::MorSimpleSelector(int tag, const QString& title, const QStringList& items, QWidget* parent)
    : QWidget(parent), tag_(tag), items_(items) {
  setAccessibleName(title.isEmpty() ? QString("Choices") : title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  form_ = new MorForm(this);
  MorFormSection* section = form_->addSection(title);
  for (int i = 0; i < items.size(); ++i) form_->addRow(section, FormRowKind::Plain, items[i])->setTag(i);
  form_->didSelectCell = [this](MorFormRow* row) { choose(row->tag()); };
  form_->setArrowsMoveAmongRows(true);
  column->addWidget(form_);
  // The choice with the focus shows it, whatever the style draws for a flat button.
  const ChosenColours chosen = chosenColours();
  setStyleSheet(QString("QPushButton:focus { background-color: %1; color: %2; border: none; }")
                    .arg(chosen.ground.name(), chosen.text.name()));
}

void MorSimpleSelector::choose(int index) {
  if (index < 0 || index >= items_.size()) return;
  emit selected(index, items_[index], this);
}

void MorSimpleSelector::selectByIndex(int i) {
  checked_ = (i >= 0 && i < items_.size()) ? i : -1;
  std::vector<MorFormRow*> rows = form_->rows();
  for (size_t k = 0; k < rows.size(); ++k)
    if (auto* b = qobject_cast<QPushButton*>(rows[k]->control()))
      b->setText(items_[static_cast<int>(k)] + (static_cast<int>(k) == checked_ ? kCheck : QString()));
  setCurrentIndex(checked_);
}

void MorSimpleSelector::setCurrentIndex(int i) {
  // The popover (or the page) gives the focus to the default button as it opens.
  std::vector<MorFormRow*> rows = form_->rows();
  for (size_t k = 0; k < rows.size(); ++k)
    if (auto* b = qobject_cast<QPushButton*>(rows[k]->control())) b->setDefault(static_cast<int>(k) == i);
}

void MorSimpleSelector::selectByName(const QString& name) { selectByIndex(static_cast<int>(items_.indexOf(name))); }

int MorSimpleSelector::checkedIndex() const { return checked_; }

}  // namespace bv
