#include "app/settings_screens/orientation_settings.h"
#include "app/settings_screens/pickers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <sstream>

#include "app/onscreen_keyboard/rules/layout_choice.h"
#include "app/settings_screens/problem_banner.h"
#include "app/settings_screens/rules/editor_rules.h"
#include "platform/forms/forms.h"

namespace bv {

namespace {

constexpr int kBrowserMode = 2003;

struct OrientationKeys {
  const char *sRows, *sCols, *fRows, *fCols, *resize, *transparent, *alpha, *layout, *external, *keypad;
};
constexpr OrientationKeys kPortrait{"lines", "col", "pflines", "pfcol", "kbdResizeP", "kbdTransparentP",
                                    "kbdAlphaP", "kbdLayoutP", "kbdExternalLayoutP", "kbdKeypadLayoutP"};
constexpr OrientationKeys kLandscape{"llines", "lcol", "lflines", "lfcol", "kbdResizeL", "kbdTransparentL",
                                     "kbdAlphaL", "kbdLayoutL", "kbdExternalLayoutL", "kbdKeypadLayoutL"};

int integerOf(const StringDict& d, const char* key) { return std::atoi(d.value(key).c_str()); }

std::string decimal(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

int keyboardModeOfEmulate(int emulate) { return is5250Emulation(emulate) ? 2 : is3270Emulation(emulate) ? 1 : 0; }

std::string cleanKeyboardName(const std::string& name) { return layoutTitle(name); }

MorEmulationModel readEmulationModel(const StringDict& d, bool portrait) {
  const OrientationKeys& k = portrait ? kPortrait : kLandscape;
  MorEmulationModel m;
  // A size that reads as 0 (absent, empty) stands for the portrait size with the keyboard shown.
  auto orLines = [&](const char* key, const char* fallbackKey) {
    return integerOf(d, key) != 0 ? d.value(key) : d.value(fallbackKey);
  };
  m.sRows = portrait ? d.value(k.sRows) : orLines(k.sRows, "lines");
  m.sCols = portrait ? d.value(k.sCols) : orLines(k.sCols, "col");
  m.fRows = orLines(k.fRows, "lines");
  m.fCols = orLines(k.fCols, "col");
  m.xxkbdResize = d.has(k.resize) ? integerOf(d, k.resize) != 0 : true;
  m.kbdTransparent = integerOf(d, k.transparent) != 0;
  m.kbdAlpha = 1 - std::atof(d.value(k.alpha).c_str());
  m.kbdLayout = d.value(k.layout, "Standard iPhone");
  m.kbdExternalLayout = d.value(k.external, "None");
  m.kbdKeypadLayout = d.value(k.keypad, "None");
  return m;
}

void writeEmulationModel(const MorEmulationModel& m, StringDict& d, bool portrait) {
  const OrientationKeys& k = portrait ? kPortrait : kLandscape;
  d.set(k.sRows, m.sRows);
  d.set(k.sCols, m.sCols);
  d.set(k.fRows, m.fRows);
  d.set(k.fCols, m.fCols);
  d.set(k.resize, m.xxkbdResize ? "1" : "0");
  d.set(k.transparent, m.kbdTransparent ? "1" : "0");
  d.set(k.alpha, decimal(1 - m.kbdAlpha));
  d.set(k.layout, m.kbdLayout);
  d.set(k.external, m.kbdExternalLayout);
  d.set(k.keypad, m.kbdKeypadLayout);
}

MorEmulationMenu::MorEmulationMenu(int orientation, int configMode, QWidget* parent)
    : QWidget(parent), orientation_(orientation), configMode_(configMode) {
  QString title = orientation == 1 ? "Portrait Settings" : "Landscape Settings";
  setAccessibleName(title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  back_ = addTitleBar(this, column, title, "Back", "Back");
  problem_ = problemBanner(this);
  column->addWidget(problem_);
  form_ = new MorForm(this);
  form_->onRefused = [this](const QString& message) { showProblemOn(problem_, message); };
  form_->onTaken = [this](const QString& told) { takeBackOn(problem_, told); };
  form_->didSelectCell = [this](MorFormRow* row) {
    int base = row->title() == "Main Layout" ? 11 : row->title() == "External Layout" ? 67 : 131;
    if (chooseLayout) chooseLayout(row, base + (portrait() ? 0 : 2), [this, row](const std::string& name) {
      layoutSelected(row, name);
    });
  };
  column->addWidget(form_, 1);
}

void MorEmulationMenu::setOnBack(std::function<void()> back) {
  back_->setVisible(bool(back));
  back_->disconnect();
  if (back) QObject::connect(back_, &QPushButton::clicked, this, [this, back] {
      syncDictionary();
      back();
    });
}

MorEmulationMenu::~MorEmulationMenu() { syncDictionary(); }

void MorEmulationMenu::hideEvent(QHideEvent*) { syncDictionary(); }

void MorEmulationMenu::useDictionary(StringDict* d) { useDictionary(std::make_shared<StringDict*>(d)); }

void MorEmulationMenu::useDictionary(ConfigLease lease) {
  d_ = std::move(lease);
  StringDict* d = d_ ? *d_ : nullptr;
  int mode = d ? keyboardModeOfEmulate(std::atoi(d->value("emulate").c_str())) : 0;
  if (d) model_ = readEmulationModel(*d, portrait());
  if (mode != mode_) {
    mode_ = mode;
    build();
  }
  form_->reloadValues();
}

void MorEmulationMenu::syncDictionary() {
  if (!d_ || !*d_) return;
  writeEmulationModel(model_, **d_, portrait());
  if (onWritten) onWritten(numberFields());
}

bool MorEmulationMenu::showsSizes() const { return configMode_ != kBrowserMode && mode_ == 0; }

StringDict MorEmulationMenu::numberFields() const {
  StringDict fields;
  if (!showsSizes()) return fields;
  const OrientationKeys& k = portrait() ? kPortrait : kLandscape;
  fields.set(k.sRows, model_.sRows);
  fields.set(k.sCols, model_.sCols);
  fields.set(k.fRows, model_.fRows);
  fields.set(k.fCols, model_.fCols);
  return fields;
}

void MorEmulationMenu::layoutSelected(MorFormRow* row, const std::string& fullName) {
  if (row->title() == "Main Layout") model_.kbdLayout = fullName;
  else if (row->title() == "External Layout") model_.kbdExternalLayout = fullName;
  else model_.kbdKeypadLayout = fullName;
  form_->reloadValues();
}

void MorEmulationMenu::build() {
  form_->clear();
  const OrientationKeys& keys = portrait() ? kPortrait : kLandscape;
  auto sizeRow = [this](MorFormSection* s, const char* title, std::string MorEmulationModel::*field, const char* key) {
    form_->addRow(s, FormRowKind::Number, title,
                  {[this, field] { return QString::fromStdString(model_.*field); },
                   [this, field](const QString& t) { model_.*field = t.toStdString(); }})
        ->setCheck(numberCheck(*numberRangeOf(key)));
  };
  auto resizeRow = [this](MorFormSection* s) {
    form_->addRow(s, FormRowKind::Switch, "Resize When Hidden",
                  {[this] { return QString::number(model_.xxkbdResize); },
                   [this](const QString& v) { model_.xxkbdResize = v.toInt() != 0; }});
  };
  if (showsSizes()) {
    MorFormSection* shown = form_->addSection("Emulation Size When Main Keyboard Shown");
    sizeRow(shown, "Rows", &MorEmulationModel::sRows, keys.sRows);
    sizeRow(shown, "Columns", &MorEmulationModel::sCols, keys.sCols);
    MorFormSection* hidden = form_->addSection("Emulation Size When Main Keyboard Hidden");
    resizeRow(hidden);
    sizeRow(hidden, "Rows", &MorEmulationModel::fRows, keys.fRows);
    sizeRow(hidden, "Columns", &MorEmulationModel::fCols, keys.fCols);
  }
  MorFormSection* k = form_->addSection("Keyboard Settings");
  auto layoutRow = [this, k](const char* title, std::string MorEmulationModel::*field) {
    form_->addRow(k, FormRowKind::Label, title,
                  {[this, field] { return QString::fromStdString(cleanKeyboardName(model_.*field)); }, {}});
  };
  layoutRow("Main Layout", &MorEmulationModel::kbdLayout);
  layoutRow("Supplemental Layout", &MorEmulationModel::kbdKeypadLayout);
  layoutRow("External Layout", &MorEmulationModel::kbdExternalLayout);
  if (mode_ != 0) resizeRow(k);
  form_->addRow(k, FormRowKind::Switch, "Transparent Keys",
                {[this] { return QString::number(model_.kbdTransparent); },
                 [this](const QString& v) { model_.kbdTransparent = v.toInt() != 0; }});
  // The slider runs in hundredths.
  MorFormRow* alpha = form_->addRow(k, FormRowKind::Slider, "Transparency",
                                    {[this] { return QString::number(qRound(model_.kbdAlpha * 100)); },
                                     [this](const QString& v) { model_.kbdAlpha = v.toInt() / 100.0; }});
  alpha->setRange(0, 100);
  alpha->reload();
}

}  // namespace bv
