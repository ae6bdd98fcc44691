#include "app/settings_screens/printer_config_screen.h"
#include "app/settings_screens/problem_banner.h"

#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings_screens/pickers.h"
#include "app/settings_screens/rules/editor_rules.h"
#include "lib/tedebug/trace.h"
#include "platform/forms/forms.h"
#include "platform/forms/plain_label.h"
#include "platform/forms/popover.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/printing/print_config.h"

namespace bv {
namespace {

enum Tag { kTagPrinter = 1, kTagDestination = 2, kTagNew = 3, kTagDelete = 4, kTagPrintScreenType = 5 };
enum Selection { kSelectPrinter = 0, kSelectDestination = 1, kSelectPrintType = 2 };

// The system's printer keeps its stored name "AirPrint" (the built-in configuration's
// title and file, the destination's label), so existing files load; a person sees the
// desktop's word for it.
const QString kSystemPrinter = "System Printer";
QString shown(const std::string& stored) { return stored == "AirPrint" ? kSystemPrinter : QString::fromStdString(stored); }
std::string stored(const QString& title, const std::string& before) {
  return title == kSystemPrinter && before == "AirPrint" ? before : title.toStdString();
}

QStringList labels(const std::vector<std::string>& list) {
  QStringList out;
  for (const auto& s : list) out << shown(s);
  return out;
}

// A printer definition's title in the session editor's rows and chooser (a received
// definition's title may be of any length): cut, as every screen shows a name.
QString listedTitle(const std::string& stored) { return shown(MorFileHandler::shownName(stored)); }

QString flag(bool on) { return on ? "1" : "0"; }

// The number fields by the key each fills.
struct NumberField {
  const char* key;
  QString MorPrintConfigUIModel::*field;
};
const NumberField kNumberFields[] = {
    {"spoolPrintTimeoutValue", &MorPrintConfigUIModel::spoolPrintTimeoutValue},
    {"rows", &MorPrintConfigUIModel::rows},
    {"columns", &MorPrintConfigUIModel::columns},
};

}  // namespace

MorPrintConfigViewController::MorPrintConfigViewController(bool phone, const MorFeatureList& features,
                                                           MorPrintConfigModel& printers, QWidget* parent)
    : QWidget(parent), phone_(phone), features_(features), printers_(printers) {
  const QString title = "Printer Configuration";
  setAccessibleName(title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  back_ = addTitleBar(this, column, title, "Back", "Back to Settings");
  problem_ = problemBanner(this);
  column->addWidget(problem_);
  form_ = new MorForm(this);
  column->addWidget(form_, 1);
  form_->didSelectCell = [this](MorFormRow* row) { didSelectCell(row); };
  form_->onRefused = [this](const QString& message) { showProblemOn(problem_, message); };
  form_->onTaken = [this](const QString& told) { takeBackOn(problem_, told); };
  pickers_ = new MorScreenPresenter(this, "Back to Printer Configuration");
  forwardScreenStack(pickers_, this);

  using Get = std::function<QString()>;
  using Set = std::function<void(const QString&)>;
  auto row = [&](MorFormSection* s, FormRowKind kind, const char* t, Get get = {}, Set set = {}) {
    return form_->addRow(s, kind, t, {std::move(get), std::move(set)});
  };
  auto sw = [&](MorFormSection* s, const char* t, bool MorPrintConfigUIModel::*field) {
    return row(s, FormRowKind::Switch, t, [this, field] { return flag(ui_.*field); },
               [this, field](const QString& v) { ui_.*field = v.toInt() != 0; });
  };
  auto number = [&](MorFormSection* s, const char* t, QString MorPrintConfigUIModel::*field, const char* key) {
    MorFormRow* r = row(s, FormRowKind::Number, t, [this, field] { return ui_.*field; },
                        [this, field](const QString& v) { ui_.*field = v; });
    r->setCheck(numberCheck(*numberRangeOf(key)));
    return r;
  };
  auto text = [&](MorFormSection* s, const char* t, QString MorPrintConfigUIModel::*field) {
    return row(s, FormRowKind::Text, t, [this, field] { return ui_.*field; },
               [this, field](const QString& v) { ui_.*field = v; });
  };

  MorFormSection* selection = form_->addSection("Printer Selection");
  // Centred like the action rows below it, showing the title of the configuration shown.
  row(selection, FormRowKind::Plain, "Print Screen", [this] { return ui_.printerName; })->setTag(kTagPrinter);
  MorFormSection* actions = form_->addSection("");
  row(actions, FormRowKind::Plain, "New Print Configuration")->setTag(kTagNew);
  row(actions, FormRowKind::Plain, "Delete Print Configuration")->setTag(kTagDelete);
  MorFormSection* settings = form_->addSection("Printer Settings");
  text(settings, "Name", &MorPrintConfigUIModel::printerName);
  row(settings, FormRowKind::Label, "Destination", [this] { return ui_.destinationLabel; })->setTag(kTagDestination);
  sw(settings, "Auto Combine Jobs", &MorPrintConfigUIModel::spoolPrintJob);
  sw(settings, "Stop on Keypress", &MorPrintConfigUIModel::spoolPrintKeypress);
  sw(settings, "Stop on Timeout", &MorPrintConfigUIModel::spoolPrintTimeout);
  number(settings, "Timeout Value", &MorPrintConfigUIModel::spoolPrintTimeoutValue, "spoolPrintTimeoutValue");
  MorFormSection* output = form_->addSection("Printer Output");
  number(output, "Page Rows", &MorPrintConfigUIModel::rows, "rows");
  number(output, "Page Columns", &MorPrintConfigUIModel::columns, "columns");
  MorFormSection* email = form_->addSection("Email Output");
  text(email, "Default Email", &MorPrintConfigUIModel::emailAddress)->setPlaceholder("<Optional>");
  text(email, "Default Subject", &MorPrintConfigUIModel::emailSubject)->setPlaceholder("<Optional>");
  sw(email, "Text in Body", &MorPrintConfigUIModel::emailText);
  sw(email, "Text in Attachment", &MorPrintConfigUIModel::emailAttachment);
  if (features_.on(MOR_FEATURE_PRINT_SCREEN)) {
    MorFormSection* screen = form_->addSection("Print Screen Output");
    row(screen, FormRowKind::Label, "Print Screen Type", [this] { return ui_.printScreenTypeLabel; })
        ->setTag(kTagPrintScreenType);
  }
  setDestination(1);
  setPrintScreenType(0);
  showFirst();
}

MorPrintConfigViewController::~MorPrintConfigViewController() {
  syncDictionary();  // the screen saves what it shows when it goes (a refused value: nothing)
}

bool MorPrintConfigViewController::hasScreenStack() const {
  return isSignalConnected(QMetaMethod::fromSignal(&MorPrintConfigViewController::pushScreen));
}

MorSimpleSelector* MorPrintConfigViewController::picker() const {
  return qobject_cast<MorSimpleSelector*>(pickers_->shown());
}

void MorPrintConfigViewController::setOnBack(std::function<void()> back) {
  back_->setVisible(bool(back));
  back_->disconnect();
  if (back)
    QObject::connect(back_, &QPushButton::clicked, this, [this, back] {
      if (mayGo()) back();
    });
}

void MorPrintConfigViewController::showFirst() {
  auto& list = printers_.printerConfigs();
  configUsingDictionary(list.empty() ? nullptr : &list.front());
}

void MorPrintConfigViewController::configUsingDictionary(StringDict* config) {
  printConfig_ = config;
  printConfigFile_ = config ? config->value("Filename") : std::string();
  StringDict empty;
  const StringDict& d = config ? *config : empty;
  ui_.printerName = shown(d.value("ConfigTitle"));
  problem_->hide();
  // A stored number shows as the file has it (an odd one is kept, never replaced).
  auto number = [&d](const char* key) {
    return d.value(key).empty() ? QString::number(printConfigInt(d, key)) : QString::fromStdString(d.value(key));
  };
  ui_.rows = number("rows");
  ui_.columns = number("columns");
  setDestination(printConfigInt(d, kPrintDestination));
  setPrintScreenType(printConfigInt(d, kPrintScreenType));
  ui_.emailAddress = QString::fromStdString(d.value("emailAddress"));
  ui_.emailSubject = QString::fromStdString(d.value("emailSubject"));
  ui_.emailText = printConfigBool(d, "emailText");
  ui_.emailAttachment = printConfigBool(d, "emailAttachment");
  ui_.spoolPrintJob = printConfigBool(d, "spoolPrintJob");
  ui_.spoolPrintKeypress = printConfigBool(d, "spoolPrintKeypress");
  ui_.spoolPrintTimeout = printConfigBool(d, "spoolPrintTimeout");
  ui_.spoolPrintTimeoutValue = number("spoolPrintTimeoutValue");
  loaded_ = ui_;
  form_->reloadValues();
}

std::optional<std::string> MorPrintConfigViewController::numbersProblem() const {
  StringDict typed;
  for (const NumberField& f : kNumberFields)
    if (ui_.*f.field != loaded_.*f.field) typed.set(f.key, (ui_.*f.field).toStdString());
  return printerNumberFieldsProblem(typed);
}

void MorPrintConfigViewController::showProblem(const std::string& message) {
  showProblemOn(problem_, QString::fromStdString(message));
}

bool MorPrintConfigViewController::mayGo() {
  if (printConfigFile_.empty()) return true;  // nothing shown, nothing to save
  std::optional<std::string> problem = numbersProblem();
  if (problem) showProblem(*problem);
  return !problem;
}

std::optional<std::string> MorPrintConfigViewController::syncDictionary() {
  // Found again by its file: the list may have been read anew since it was shown.
  if (printConfigFile_.empty()) return std::nullopt;
  printConfig_ = printers_.printerConfigWithFilename(printConfigFile_);
  if (!printConfig_) return std::nullopt;
  if (std::optional<std::string> problem = numbersProblem()) {
    showProblem(*problem);
    return problem;
  }
  problem_->hide();
  StringDict& d = *printConfig_;
  d.set("ConfigTitle", stored(ui_.printerName, d.value("ConfigTitle")));
  // A number the person changed is stored as it is read ("012" is written 12); one left
  // alone stays as the file has it.
  for (const NumberField& f : kNumberFields)
    if (ui_.*f.field != loaded_.*f.field || !d.has(f.key)) d.set(f.key, storedNumber((ui_.*f.field).toStdString()));
  d.set(kPrintDestination, std::to_string(destination_));
  d.set(kPrintScreenType, std::to_string(printScreenType_));
  d.set("emailAddress", ui_.emailAddress.toStdString());
  d.set("emailSubject", ui_.emailSubject.toStdString());
  d.set("emailText", flag(ui_.emailText).toStdString());
  d.set("emailAttachment", flag(ui_.emailAttachment).toStdString());
  d.set("spoolPrintJob", flag(ui_.spoolPrintJob).toStdString());
  d.set("spoolPrintKeypress", flag(ui_.spoolPrintKeypress).toStdString());
  d.set("spoolPrintTimeout", flag(ui_.spoolPrintTimeout).toStdString());
  printers_.writePrintConfig(d);
  return std::nullopt;
}

void MorPrintConfigViewController::setDestination(int value) {
  const auto& list = printDestinationLabels();
  if (value < 0 || value >= static_cast<int>(list.size())) {
    TE_Trace(kTraceErrors, "%s: destination %d > array count %d\n", "setDestination", value, static_cast<int>(list.size()));
    return;
  }
  destination_ = value;
  ui_.destinationLabel = shown(list[static_cast<size_t>(value)]);
  form_->reloadValues();
}

void MorPrintConfigViewController::setPrintScreenType(int value) {
  const auto& list = printScreenTypeLabels();
  if (value < 0 || value >= static_cast<int>(list.size())) {
    TE_Trace(kTraceErrors, "%s: printScreenType %d > array count %d\n", "setPrintScreenType", value,
             static_cast<int>(list.size()));
    return;
  }
  printScreenType_ = value;
  ui_.printScreenTypeLabel = QString::fromStdString(list[static_cast<size_t>(value)]);
  form_->reloadValues();
}

std::string MorPrintConfigViewController::getNewPrinterName() { return printers_.newPrinterName(); }

void MorPrintConfigViewController::didSelectCell(MorFormRow* row) {
  switch (row->tag()) {
    case kTagPrinter: {
      QStringList titles = labels(printers_.printerConfigNames());
      int checked = -1;
      auto files = printers_.printerConfigFilenames();
      for (size_t i = 0; i < files.size(); ++i)
        if (files[i] == printConfigFile_) checked = static_cast<int>(i);
      showPicker(kSelectPrinter, "Title", titles, checked, row);
      break;
    }
    case kTagDestination:
      showPicker(kSelectDestination, "Destination", labels(printDestinationLabels()), destination_, row);
      break;
    case kTagPrintScreenType:
      showPicker(kSelectPrintType, "Print Screen Type", labels(printScreenTypeLabels()), printScreenType_, row);
      break;
    case kTagNew: {
      // The configuration shown before is not saved first.
      StringDict config = MorPrintConfigModel::defaultPrinterConfig();
      config.set("ConfigTitle", getNewPrinterName());
      printers_.writePrintConfig(config);
      printers_.loadPrinterFiles();
      configUsingDictionary(printers_.printerConfigWithFilename(config.value("Filename")));
      break;
    }
    case kTagDelete:
      if (StringDict* shown = printers_.printerConfigWithFilename(printConfigFile_))
        printers_.deletePrinterConfig(*shown);
      printConfig_ = nullptr;
      printConfigFile_.clear();
      printers_.loadPrinterFiles();  // the built-in ones come back when none is left
      showFirst();
      break;
    default: break;
  }
}

void MorPrintConfigViewController::showPicker(int selectionType, const QString& title, const QStringList& items,
                                              int checked, MorFormRow* from) {
  closePicker();
  selectionType_ = selectionType;
  auto* picker = new MorSimpleSelector(selectionType, title, items);
  if (checked >= 0) picker->selectByIndex(checked);
  connect(picker, &MorSimpleSelector::selected, this, &MorPrintConfigViewController::selectedIndex);
  if (phone_ && hasScreenStack()) {
    pickers_->push(picker);
    return;
  }
  // Tablet: a popover beside the row, inside the window, a dialog to screen readers,
  // answering the keys as every other chooser does.
  picker->resize(picker->size().expandedTo(QSize(320, 200)));
  pickers_->popOver(picker, from, title + " Popover");
}

void MorPrintConfigViewController::closePicker() { pickers_->close(); }

void MorPrintConfigViewController::selectedIndex(int index, const QString&, MorSimpleSelector* selector) {
  switch (selector ? selector->tag() : selectionType_) {
    case kSelectPrinter: {
      auto& list = printers_.printerConfigs();
      if (index < 0 || index >= static_cast<int>(list.size())) return;
      std::string chosen = list[static_cast<size_t>(index)].value("Filename");
      if (syncDictionary()) break;  // the shown one stays, the reason with it
      configUsingDictionary(printers_.printerConfigWithFilename(chosen));
      break;
    }
    case kSelectDestination: setDestination(index); break;
    case kSelectPrintType: setPrintScreenType(index); break;
    default: break;
  }
  closePicker();
}

MorPrintConfigViewController* makePrinterConfigScreen(bool phone, const MorFeatureList& features,
                                                      MorPrintConfigModel& printers) {
  return new MorPrintConfigViewController(phone, features, printers);
}

QStringList printerConfigTitles(MorPrintConfigModel& printers) {
  printers.loadPrinterFiles();  // the lists are read anew for every picker
  QStringList out;
  for (const std::string& name : printers.printerConfigNames()) out << listedTitle(name);
  return out;
}

QString printerConfigTitle(MorPrintConfigModel& printers, const std::string& filename) {
  if (filename.empty()) return "None";
  StringDict* d = printers.printerConfigWithFilename(filename);
  return d ? listedTitle(d->value("ConfigTitle")) : QString("None");
}

bool printerConfigAt(MorPrintConfigModel& printers, int index, QString& title, QString& filename) {
  auto& list = printers.printerConfigs();
  if (index < 0 || index >= static_cast<int>(list.size())) return false;
  title = listedTitle(list[static_cast<size_t>(index)].value("ConfigTitle"));
  filename = QString::fromStdString(list[static_cast<size_t>(index)].value("Filename"));
  return true;
}

}  // namespace bv
