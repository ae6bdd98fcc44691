#include "app/onscreen_keyboard/layout_picker.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "session/keylayouts/keyboard_file.h"
#include "session/keylayouts/user_keymap.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "platform/forms/plain_label.h"
#include "platform/forms/screen_colours.h"

namespace bv {

namespace {

constexpr int kTagRole = Qt::UserRole;  // the layout row's tag
constexpr int kKindRole = Qt::UserRole + 1;  // "scan" or "remap" for the other rows
constexpr int kSliderSteps = 100;

std::string utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

template <typename Parent>
QTreeWidgetItem* centred(Parent* parent, const QString& text, const char* kind) {
  auto* item = new QTreeWidgetItem(parent, QStringList{text});
  item->setTextAlignment(0, Qt::AlignHCenter | Qt::AlignVCenter);
  item->setData(0, kKindRole, kind);
  return item;
}

// A layout row's check mark, and the words a screen reader says for it.
void markChosen(QTreeWidgetItem* item, bool chosen) {
  item->setText(1, chosen ? "✓" : "");
  item->setData(1, Qt::AccessibleTextRole, chosen ? "Chosen" : "Not chosen");
}

// Every cell gets a name: an empty one is named after its row (the text beside it, or
// the control the row holds).
void nameEmptyCells(QTreeWidget* table) {
  std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
    QString rowName = item->text(0);
    if (rowName.isEmpty())
      if (QWidget* w = table->itemWidget(item, 0)) {
        rowName = w->accessibleName();
        if (auto* box = qobject_cast<QAbstractButton*>(w); box && rowName.isEmpty()) rowName = box->text();
        for (QLabel* l : w->findChildren<QLabel*>())
          if (rowName.isEmpty()) rowName = l->text();
      }
    for (int c = 0; c < table->columnCount(); ++c)
      if (item->text(c).isEmpty() && !item->data(c, Qt::AccessibleTextRole).isValid())
        item->setData(c, Qt::AccessibleTextRole, rowName);
    for (int i = 0; i < item->childCount(); ++i) visit(item->child(i));
  };
  for (int i = 0; i < table->topLevelItemCount(); ++i) visit(table->topLevelItem(i));
}

}  // namespace

// ---------------------------------------------------------------------------
// The remapping item

void MorKeyRemapModel::setKey(MorKey* k) {
  key = k;
  loadKeySettings();
}

void MorKeyRemapModel::loadKeySettings() {
  if (!key) {
    keyText.clear();
    keyLabel.clear();
    keySends.clear();
    return;
  }
  keyLabel = utf8(key->label());
  std::string keyString = key->keyModel() ? key->keyModel()->getKeyString() : std::string();
  keySends = keySendsText(key->keyModel() ? key->keyModel()->keyChar : 0, key->remapped(), keyString);
  // The key's own label; a character key without one shows its character.
  keyText = utf8(key->realLabel());
  if (keyText.empty() && key->keyModel() && key->keyModel()->keyChar)
    keyText = utf8(std::u16string(1, char16_t(key->keyModel()->keyChar)));
}

// ---------------------------------------------------------------------------
// The remapping detail screen

MorKeyRemapSection::MorKeyRemapSection(int mode, MorKeyboardViewController& keyboards, QWidget* parent)
    : QWidget(parent), mode_(mode), keyboards_(keyboards), keyboardsAlive_(&keyboards) {
  auto* outer = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout();
  auto* cancel = new QPushButton("Cancel", this);
  auto* doneButton = new QPushButton("Done", this);
  bar->addWidget(cancel);
  bar->addStretch();
  bar->addWidget(plainLabel("Remap Key", this));
  bar->addStretch();
  bar->addWidget(doneButton);
  outer->addLayout(bar);

  auto* header = plainLabel("Remap Key", this);
  paintAs(header, ScreenPart::Muted);
  outer->addWidget(header);
  selectKey_ = new QPushButton(this);
  selectKey_->setObjectName("Select Key");
  selectKey_->setProperty("tag", 15);
  selectKey_->setFlat(true);
  selectKey_->setStyleSheet("text-align: left; padding: 8px;");
  outer->addWidget(selectKey_);

  auto* form = new QFormLayout();
  keyLabel_ = new QLineEdit(this);
  keyLabel_->setClearButtonEnabled(true);
  keySends_ = new QLineEdit(this);
  keySends_->setClearButtonEnabled(true);
  form->addRow("Key Label", keyLabel_);
  form->addRow("Key Value", keySends_);
  outer->addLayout(form);

  auto* remove = new QPushButton("Delete Key Assignment", this);
  remove->setProperty("tag", 14);
  outer->addWidget(remove);
  outer->addStretch();

  QObject::connect(cancel, &QPushButton::clicked, this, [this] { this->cancel(); });
  QObject::connect(doneButton, &QPushButton::clicked, this, [this] { done(); });
  QObject::connect(selectKey_, &QPushButton::clicked, this, [this] { selectKey(); });
  QObject::connect(remove, &QPushButton::clicked, this, [this] { deleteKeyAssignment(); });
  showItem();
}

MorKeyRemapSection::~MorKeyRemapSection() {
  if (keyboardsAlive_)
    endCapture();
  else if (captureScreen_)
    captureScreen_->deleteLater();
}

void MorKeyRemapSection::showItem() {
  selectKey_->setText("Select Key    " + QString::fromStdString(item.keyText));
  keyLabel_->setText(QString::fromStdString(item.keyLabel));
  keySends_->setText(QString::fromStdString(item.keySends));
}

void MorKeyRemapSection::open() {
  item.setKey(nullptr);
  showItem();
}

void MorKeyRemapSection::selectKey() {
  bool phone = keyboards_.geometry().phone;
  std::string p = capturePortrait.empty() ? MorKeyboardFile::defaultPortraitForMode(mode_, phone) : capturePortrait;
  std::string l = captureLandscape.empty() ? MorKeyboardFile::defaultLandscapeForMode(mode_, phone) : captureLandscape;
  MorKeyboardViewController& controller = keyboards_;
  controller.doMacroPortrait(p, l, this);
  // The capture keyboard is shown in a screen of its own over the picker.
  auto* screen = new QWidget(nullptr, Qt::Dialog);
  screen->setWindowTitle("Select Key");
  screen->setWindowModality(Qt::ApplicationModal);
  QWidget* top = window();
  screen->resize(top && top->width() > 1 ? top->size() : QSize(controller.geometry().screenWidth, controller.geometry().screenHeight));
  controller.view()->setParent(screen);
  controller.view()->show();
  captureScreen_ = screen;
  screen->show();
  controller.switchForShape(false);
}

void MorKeyRemapSection::endCapture() {
  MorKeyboardViewController& controller = keyboards_;
  if (controller.macroMode() && controller.delegate() == this) controller.stopMacroMode();
  if (captureScreen_) {
    // The container goes back where it came from; it never dies with the capture screen.
    if (controller.view()->parentWidget() == captureScreen_) controller.view()->setParent(nullptr);
    captureScreen_->hide();
    captureScreen_->deleteLater();
  }
  captureScreen_ = nullptr;
}

void MorKeyRemapSection::keyDown(MorKey* key) {
  if (!key || key->realKeyValue() == 0) return;
  item.setKey(key);
  endCapture();
  showItem();
  keySends_->setFocus();
}

void MorKeyRemapSection::done() {
  uint16_t value = item.key ? item.key->realKeyValue() : 0;  // 0: the key map ignores it
  std::string sends = keySends_->text().toStdString();
  std::string label = keyLabel_->text().toStdString();
  keyboards_.catalog().keymap().mapUserKey(value, &sends, &label);
  keyboards_.keymapChanged(value);
  if (closed) closed();
}

void MorKeyRemapSection::cancel() {
  endCapture();
  if (closed) closed();
}

void MorKeyRemapSection::deleteKeyAssignment() {
  if (item.key) {
    uint16_t value = item.key->realKeyValue();
    if (item.key->keyModel()) item.key->keyModel()->setRemapped(false);
    keyboards_.catalog().keymap().unmapUserKey(value);
    keyboards_.keymapChanged(value);
  }
  item.loadKeySettings();
  showItem();
  cancel();
}

// ---------------------------------------------------------------------------
// The picker

MorKeybPicker::MorKeybPicker(MorKeyboardCatalog& catalog, MorKeyboardViewController* keyboards, int mask, int mode, const std::string& selectedMain,
                             const std::string& selectedSupplemental, const std::string& selectedExternal,
                             QWidget* parent)
    : QWidget(parent), typeMask_(mask), mode_(mode) {
  setWindowTitle("Keyboard");
  MorKeyboardFile* file = catalog.loadKeyboardFileForMode(mode);
  std::vector<LayoutEntry> layouts;
  for (const auto& m : file->layouts) layouts.push_back({m->name, m->orientation, m->layoutType});
  choices_ = buildLayoutChoices(mask, layouts, selectedMain, selectedSupplemental, selectedExternal);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);
  table_ = new QTreeWidget(pages_);
  table_->setHeaderHidden(true);
  table_->setRootIsDecorated(false);
  table_->setColumnCount(2);
  table_->setIndentation(0);
  table_->header()->setStretchLastSection(false);
  table_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  table_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  // Rows a finger can hit; a tap reports, nothing stays selected. The keyboard's place is
  // the current row, which the focus mark shows; the sections stay open.
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::StrongFocus);
  table_->setItemsExpandable(false);
  table_->setAccessibleName("Layouts");
  table_->setStyleSheet("QTreeWidget { font-size: 15px; } QTreeWidget::item { height: 40px; padding-left: 8px; "
                        "border-bottom: 1px solid palette(midlight); }");
  pages_->addWidget(table_);

  auto section = [this](const char* header) {
    auto* s = new QTreeWidgetItem(table_, {header});
    s->setFlags(Qt::ItemIsEnabled);
    QFont f = s->font(0);
    f.setBold(true);
    s->setFont(0, f);
    s->setForeground(0, textColourOf(ScreenPart::Muted));  // on the list's own ground
    return s;
  };
  if (mask & kPickTransparency) {
    QTreeWidgetItem* s = section("Transparency");
    auto* on = new QTreeWidgetItem(s, {QString()});
    auto* level = new QTreeWidgetItem(s, {QString()});
    switch_ = new QCheckBox("Transparent Keys");
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setRange(0, kSliderSteps);
    slider_->setAccessibleName("Transparency");
    auto* sliderRow = new QWidget;
    auto* sliderLayout = new QHBoxLayout(sliderRow);
    sliderLayout->setContentsMargins(4, 0, 4, 0);
    sliderLayout->addWidget(plainLabel("Transparency"));
    sliderLayout->addWidget(slider_);
    table_->setItemWidget(on, 0, switch_);
    table_->setItemWidget(level, 0, sliderRow);
    QObject::connect(switch_, &QCheckBox::toggled, this, [this](bool v) { setKbdTransparent(v); });
    QObject::connect(slider_, &QSlider::valueChanged, this,
                     [this](int v) { setKbdAlpha(float(v) / float(kSliderSteps)); });
  }
  if (mask & kPickScanBarcode) centred(table_, "Scan Barcode", "scan");  // a section without header
  if ((mask & kPickKeyRemapping) && keyboards) {
    centred(section("Key Remapping"), "Remap Key", "remap");
    remap_ = new MorKeyRemapSection(mode, *keyboards, pages_);
    remap_->closed = [this] { pages_->setCurrentWidget(table_); };
    pages_->addWidget(remap_);
  }
  for (const ChoiceSection& cs : choices_.sections) {
    QTreeWidgetItem* s = section(cs.header.c_str());
    for (const ChoiceRow& r : cs.rows) {
      auto* item = new QTreeWidgetItem(s, {QString::fromStdString(r.title)});
      markChosen(item, r.checked);
      item->setData(0, kTagRole, r.tag);
      item->setData(0, kKindRole, "layout");
    }
  }
  table_->expandAll();
  nameEmptyCells(table_);
  // The keyboard starts on the first section's chosen layout.
  for (QTreeWidgetItem* r : choosableRows())
    if (!r->text(1).isEmpty()) {
      table_->setCurrentItem(r, 0, QItemSelectionModel::NoUpdate);
      break;
    }
  table_->installEventFilter(this);
  QObject::connect(table_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { didSelect(item); });
}

MorKeybPicker::~MorKeybPicker() = default;

void MorKeybPicker::setKbdAlpha(float alpha) {
  if (alpha == kbdAlpha_) return;
  kbdAlpha_ = alpha;
  if (slider_) {
    QSignalBlocker quiet(slider_);
    slider_->setValue(int(std::lround(alpha * kSliderSteps)));
  }
  transparencyChanged();
}

void MorKeybPicker::setKbdTransparent(bool on) {
  if (on == kbdTransparent_) return;
  kbdTransparent_ = on;
  if (switch_) {
    QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
  }
  transparencyChanged();
}

void MorKeybPicker::transparencyChanged() {
  // Only a picker with the transparency rows reports; the opener's first values, set
  // before it has a delegate, reach nobody.
  if ((typeMask_ & kPickTransparency) && delegate) delegate->transparentValueChanged(kbdAlpha_, kbdTransparent_);
}

QTreeWidgetItem* MorKeybPicker::row(int tag) const {
  for (int i = 0; i < table_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* s = table_->topLevelItem(i);
    for (int j = 0; j < s->childCount(); ++j)
      if (s->child(j)->data(0, kTagRole).toInt() == tag) return s->child(j);
  }
  return nullptr;
}

QTreeWidgetItem* MorKeybPicker::rowTitled(const QString& title) const {
  for (int i = 0; i < table_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* s = table_->topLevelItem(i);
    if (s->text(0) == title && !s->data(0, kKindRole).isNull()) return s;
    for (int j = 0; j < s->childCount(); ++j)
      if (s->child(j)->text(0) == title) return s->child(j);
  }
  return nullptr;
}

bool MorKeybPicker::checked(int tag) const {
  QTreeWidgetItem* r = row(tag);
  return r && !r->text(1).isEmpty();
}

std::vector<QTreeWidgetItem*> MorKeybPicker::choosableRows() const {
  std::vector<QTreeWidgetItem*> rows;
  auto take = [&rows](QTreeWidgetItem* item) {
    if (!item->data(0, kKindRole).toString().isEmpty()) rows.push_back(item);
  };
  for (int i = 0; i < table_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* s = table_->topLevelItem(i);
    take(s);
    for (int j = 0; j < s->childCount(); ++j) take(s->child(j));
  }
  return rows;
}

bool MorKeybPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched != table_) return QWidget::eventFilter(watched, event);
  // Only the focus coming and the keys need the rows (the list sees every paint and move).
  if (event->type() != QEvent::FocusIn && event->type() != QEvent::KeyPress) return false;
  const std::vector<QTreeWidgetItem*> rows = choosableRows();
  const auto at = std::find(rows.begin(), rows.end(), table_->currentItem());
  if (event->type() == QEvent::FocusIn && at == rows.end() && !rows.empty()) {
    table_->setCurrentItem(rows.front(), 0, QItemSelectionModel::NoUpdate);
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (key->modifiers() & Qt::ShiftModifier) return false;
      if (at != rows.end() && !key->isAutoRepeat()) didSelect(*at);
      return true;
    case Qt::Key_Down:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Home:
    case Qt::Key_End: {
      if (rows.empty()) return true;
      const bool forward = key->key() == Qt::Key_Down || key->key() == Qt::Key_Right;
      QTreeWidgetItem* to = key->key() == Qt::Key_Home ? rows.front()
                            : key->key() == Qt::Key_End ? rows.back()
                            : at == rows.end()          ? rows.front()
                            : forward                   ? (at + 1 == rows.end() ? *at : *(at + 1))
                                                        : (at == rows.begin() ? *at : *(at - 1));
      table_->setCurrentItem(to, 0, QItemSelectionModel::NoUpdate);
      table_->scrollToItem(to);
      return true;
    }
    default: return false;
  }
}

void MorKeybPicker::selectRow(int tag) {
  if (QTreeWidgetItem* r = row(tag)) didSelect(r);
}

void MorKeybPicker::didSelect(QTreeWidgetItem* item) {
  if (!item) return;
  QString kind = item->data(0, kKindRole).toString();
  if (kind == "scan") {
    if (scanBarcode) scanBarcode();
    return;
  }
  if (kind == "remap") {
    remap_->open();
    pages_->setCurrentWidget(remap_);
    return;
  }
  if (kind != "layout") return;
  QTreeWidgetItem* section = item->parent();
  for (int j = 0; section && j < section->childCount(); ++j)
    markChosen(section->child(j), section->child(j) == item);
  int tag = item->data(0, kTagRole).toInt();
  if (tag < 1 || size_t(tag) > choices_.keybList.size()) return;
  const std::string& name = choices_.keybList[size_t(tag - 1)];
  int type = kChoiceMain;
  for (const ChoiceSection& cs : choices_.sections)
    for (const ChoiceRow& r : cs.rows)
      if (r.tag == tag) type = r.type;
  if (delegate && !name.empty()) {
    delegate->layoutSelected(name);
    delegate->layoutSelected(name, type);
  }
}

}  // namespace bv
