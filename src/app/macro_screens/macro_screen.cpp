#include "lib/os/files.h"
#include "lib/os/places.h"
#include "session/config/features.h"
#include "session/runtime/host_trace_replay.h"
#include "app/macro_screens/macro_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/dialog/dialog.h"
#include "session/macros/macro_state.h"
#include "session/macros/macros.h"
#include "session/runtime/app.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/settings_screens/problem_banner.h"
#include "platform/forms/button_room.h"
#include "platform/forms/forms.h"
#include "platform/notify/notifications.h"
#include "platform/forms/plain_label.h"
#include "platform/forms/screen_colours.h"

namespace bv {

namespace {

std::string text(const QString& s) { return s.toStdString(); }
QString qtext(const std::string& s) { return QString::fromStdString(s); }

// The row of each step kind in the steps section: its label and whether its value is
// edited there (the user-name and password steps have none).
struct StepRow {
  const char* label;
  bool hasValue;
  bool masked;
};
constexpr StepRow kStepRows[kMacroActionKinds] = {
    {"Wait for", true, false},       {"Pause", true, false},        {"Send Username", false, false},
    {"Send Password", false, false}, {"Secure Text", true, true},   {"Send", true, false},
};
// The order of the kinds in a step's kind chooser.
constexpr int kKindChooserOrder[kMacroActionKinds] = {kMacroWaitFor, kMacroSend, kMacroUsername,
                                                      kMacroPassword, kMacroPause,        kMacroSecureText};

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void centre(MorFormRow* row) {
  if (auto* b = qobject_cast<QPushButton*>(row->control())) b->setStyleSheet("text-align: center;");
}

}  // namespace

// The capture keyboard's delegate: the next key with a real value is the assignment.
class MorMacroViewController::KeyCapture : public MorKeyboardDelegate {
 public:
  explicit KeyCapture(MorMacroViewController* screen) : screen_(screen) {}
  bool capturesKeys() const override { return true; }
  void keyDown(MorKey* key) override {
    if (!key || key->realKeyValue() == 0) return;  // a key without a real value is ignored
    screen_->keyCaptured(key->realKeyValue(), QString::fromStdU16String(key->realLabel()));
  }

 private:
  MorMacroViewController* screen_;
};

MorMacroViewController::MorMacroViewController(MorMacroModel& macros, app_s* app, MorKeyboardViewController* keyboards,
                                               int macroType, QWidget* parent)
    : QWidget(parent), macros_(macros), app_(app), keyboards_(keyboards), macroType_(macroType) {
  setAccessibleName("Macros");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName("macroBar");
  bar->setStyleSheet("#macroBar { background: palette(window); border-bottom: 1px solid palette(mid); }");
  bar->setAttribute(Qt::WA_StyledBackground);
  paintAs(bar, ScreenPart::Page);
  bar->setFixedHeight(44);
  auto* line = new QHBoxLayout(bar);
  line->setContentsMargins(8, 0, 8, 0);
  left_ = new QPushButton(bar);
  left_->setFlat(true);
  title_ = plainLabel("Macros", bar);
  title_->setAlignment(Qt::AlignCenter);
  title_->setStyleSheet("font-weight: bold;");
  right_ = new QPushButton(bar);
  right_->setFlat(true);
  line->addWidget(left_);
  line->addWidget(title_, 1);
  line->addWidget(right_);
  column->addWidget(bar);
  error_ = plainLabel(this);
  error_->setAccessibleName("Macro Error");
  error_->setWordWrap(true);
  error_->setStyleSheet("padding: 6px 12px;");
  paintAs(error_, ScreenPart::Fault);
  error_->hide();
  column->addWidget(error_);
  pages_ = new QStackedWidget(this);
  column->addWidget(pages_, 1);
  form_ = new MorForm(pages_);
  form_->setAccessibleName("Macro List");
  form_->didSelectCell = [this](MorFormRow* row) { didSelectCell(row); };
  form_->setArrowsMoveAmongRows(isPicker());  // the picker is a list to choose from
  pages_->addWidget(form_);

  connect(left_, &QPushButton::clicked, this, [this] {
    if (stepDetail_ && pages_->currentWidget() == stepDetail_) {
      showPage(detail_, "Macros", true);
      buildDetail();
    } else if (detail_ && pages_->currentWidget() == detail_) {
      closeDetail(false);
    }
  });
  connect(right_, &QPushButton::clicked, this, [this] {
    if (detail_ && pages_->currentWidget() == detail_) closeDetail(true);
    else setEditing(!editing_);
  });
  if (app_) {
    mode_ = app_->mode;
    MorSystemKeyboard::shared().setRequireKeyboard(true);
  }
  if (keyboards_)
    connect(this, &MorMacroViewController::macroKeyChanged, keyboards_,
            [keyboards = keyboards_](int value) { keyboards->updateMacroLabelForKey(static_cast<uint16_t>(value)); });
  showPage(form_, "Macros", false);
  refreshCurrent();
}

MorMacroViewController::~MorMacroViewController() {
  if (capture_ && keyboards_) keyboards_->stopMacroMode();
  if (app_) MorSystemKeyboard::shared().setRequireKeyboard(false);
  secureText_.fill(QChar(0));
}

MorConfigModel* MorMacroViewController::configModel() const { return app_ ? app_->configModel : nullptr; }

MorMacroViewController* MorMacroViewController::macroViewControllerWithDelegate(
    MorMacroModel& macros, std::function<void(const MorMacroObject&)> macroSelected, int macroType, int mode,
    QWidget* parent) {
  auto* picker = new MorMacroViewController(macros, nullptr, nullptr, macroType, parent);
  picker->mode_ = mode;
  picker->macroSelected = std::move(macroSelected);
  return picker;
}

QString MorMacroViewController::errorText() const { return error_->text(); }

void MorMacroViewController::setError(const QString& message) {
  error_->setText(message);
  error_->setAccessibleDescription(message);  // heard with the line's name, as the editor's problem line
  error_->setVisible(!message.isEmpty());
}

void MorMacroViewController::showPage(QWidget* page, const QString& title, bool detail) {
  pages_->setCurrentWidget(page);
  title_->setText(title);
  if (detail) {
    bool step = page == stepDetail_;
    left_->setText(step ? "Back" : "Cancel");
    left_->setAccessibleName(left_->text());
    left_->show();
    right_->setVisible(!step);
    right_->setText("Done");
  } else {
    left_->hide();
    right_->setVisible(!isPicker());
    right_->setText(editing_ ? "Done" : "Edit");
  }
  right_->setAccessibleName(right_->text());
}

void MorMacroViewController::setEditing(bool on) {
  editing_ = on;
  showPage(form_, "Macros", false);
  showState();
}

// ---------------------------------------------------------------------------
// Sections by state

void MorMacroViewController::refreshCurrent() {
  if (saving_) return;
  if (app_) {
    recording_ = app_->macroRecording;
    playing_ = app_->macroPlaying;
    if (recording_ && app_->macroState) currentRecording_ = app_->macroState->path;
  }
  showState();
}

void MorMacroViewController::showState() {
  form_->clear();
  if (playing_) {
    MorFormSection* s = form_->addSection("");
    MorFormRow* r = form_->addRow(s, FormRowKind::Plain, "Cancel Playback");
    r->setTag(kMacroTagCancelPlayback);
    centre(r);
  } else if (recording_) {
    addEntrySection();
    addSaveSection();
  } else {
    if (!isPicker()) addRecordSection();
    addListSection();
  }
}

void MorMacroViewController::addRecordSection() {
  MorFormSection* s = form_->addSection("");
  MorFormRow* r = form_->addRow(s, FormRowKind::Plain, "Record Macro");
  r->setTag(kMacroTagRecord);
  centre(r);
  // The IBM debugging aid: the host records of the bundle's trace log ("debug.txt"), each
  // replayed by its row, and the host buffer dumped to the trace.
  if (!app_ || app_->mode == kModeCharacter || !app_feature_on(app_, MOR_FEATURE_3270_DEBUG)) return;
  std::string trace;
  if (read_regular_file(bundle_dir() + "/debug.txt", 16 * 1024 * 1024, trace) == FileRead::Ok) {
    replay_ = MorHostTraceReplay::parse(trace);
    const size_t rows = std::min<size_t>(replay_.count(), kMacroTagLastReplay - kMacroTagFirstReplay + 1);
    for (size_t i = 0; i < rows; ++i) {
      MorFormRow* p = form_->addRow(
          s, FormRowKind::Plain, QString("Playback %1 (%2)").arg(i + 1).arg(qsizetype(replay_.record(i).size())));
      p->setTag(kMacroTagFirstReplay + int(i));
      centre(p);
    }
  }
  MorFormRow* dump = form_->addRow(s, FormRowKind::Plain, "Dump Host Buffer");
  dump->setTag(kMacroTagDumpHostBuffer);
  centre(dump);
}

void MorMacroViewController::addListSection() {
  list_ = macros_.reloadMacros(macroType_);
  MorFormSection* s = form_->addSection(isPicker() ? "" : "Recorded Macros");
  for (size_t i = 0; i < list_.size(); ++i) {
    // A received macro's title, however long, shows as every list shows a name: cut.
    const QString shownTitle = qtext(MorFileHandler::shownName(list_[i]->title));
    MorFormRow* r = form_->addRow(s, FormRowKind::Plain, shownTitle);
    r->setTag(kMacroTagFirstMacro + static_cast<int>(i));
    if (isPicker()) continue;
    // The accessory that opens the detail; in editing mode the delete button.
    auto* line = static_cast<QHBoxLayout*>(r->layout());
    auto* more = plainLabel(">", r);
    paintAs(more, ScreenPart::Muted);
    line->addWidget(more);
    if (editing_) {
      auto* del = new QPushButton("Delete", r);
      del->setAccessibleName("Delete " + shownTitle);
      del->setStyleSheet(
          "background: rgb(196,30,30); color: white; border: 1px solid rgb(150,20,20); border-radius: 4px; padding: 6px 10px;");  // 5.9:1
      std::shared_ptr<MorMacroObject> macro = list_[i];
      connect(del, &QPushButton::clicked, this, [this, macro] { deleteMacro(macro); });
      line->addWidget(del);
    }
  }
}

void MorMacroViewController::addEntrySection() {
  MorFormSection* s = form_->addSection("");
  const std::pair<const char*, int> rows[] = {{"Cancel Recording", kMacroTagCancelRecording},
                                              {"Enter Username", kMacroTagEnterUsername},
                                              {"Enter Password", kMacroTagEnterPassword},
                                              {"Enter Secure Text", kMacroTagEnterSecure}};
  for (const auto& [label, tag] : rows) {
    MorFormRow* r = form_->addRow(s, FormRowKind::Plain, label);
    r->setTag(tag);
    centre(r);
  }
}

void MorMacroViewController::addSaveSection() {
  MorFormSection* s = form_->addSection("Save New Macro");
  form_->addRow(s, FormRowKind::Text, "Macro Name", {[this] { return saveName_; }, [this](const QString& v) { saveName_ = v; }});
  form_->addRow(s, FormRowKind::Switch, "Use for Auto Login",
                {[this] { return QString(autologin_ ? "1" : "0"); }, [this](const QString& v) { autologin_ = v == "1"; }});
  MorFormSection* go = form_->addSection("");
  MorFormRow* r = form_->addRow(go, FormRowKind::Plain, "Save Macro");
  r->setTag(kMacroTagSave);
  centre(r);
}

void MorMacroViewController::addSecureSection(const QString& prompt, const QString& value, bool masked, int doneTag) {
  secureText_ = value;
  MorFormSection* s = form_->addSection("Secure Entry");
  form_->addRow(s, masked ? FormRowKind::SecureText : FormRowKind::Text, prompt,
                {[this] { return secureText_; }, [this](const QString& v) { secureText_ = v; }});
  MorFormSection* go = form_->addSection("");
  MorFormRow* done = form_->addRow(go, FormRowKind::Plain, "Enter Text");
  done->setTag(doneTag);
  centre(done);
  MorFormRow* cancel = form_->addRow(go, FormRowKind::Plain, "Cancel");
  cancel->setTag(kMacroTagSecureCancel);
  centre(cancel);
}

// Recording shows the entry section and below it either the save section or the
// secure-entry section.
void MorMacroViewController::replaceLastSections(std::function<void()> build) {
  form_->clear();
  addEntrySection();
  build();
}

// ---------------------------------------------------------------------------
// Actions

void MorMacroViewController::recordHashIfDue() {
  if (!app_ || !app_->macroHashDue) return;
  app_->macroHashDue = false;
  app_macro_add_screenhash(app_, app_get_screenhash(app_).c_str());
}

void MorMacroViewController::useSecureText(int tag) {
  MorConfigModel* model = configModel();
  const std::optional<std::string> configured = model ? model->configuredWith() : std::nullopt;
  std::string value = text(secureText_);
  switch (tag) {
    case kMacroTagUsernameDone:
      if (configured) {
        model->setValueForKeyInDictionaryWithFilename(value, "user", *configured);
        model->saveDictionaryWithFilename(*configured, true);
      }
      recordHashIfDue();
      app_macro_add_username(app_);
      break;
    case kMacroTagPasswordDone:
      if (StringDict* config = configured ? model->dictionaryWithFilename(*configured) : nullptr) {
        std::string account = config->get("passwordHash").value_or(""), why;
        bool stored = false;
        if (account.empty()) {
          account = app_macro_store_secure(app_, value.c_str(), &why);
          stored = !account.empty();
        } else {
          stored = app_macro_write_secure(app_, value.c_str(), account.c_str(), &why);
        }
        if (stored) {
          model->setValueForKeyInDictionaryWithFilename(account, "passwordHash", *configured);
          model->saveDictionaryWithFilename(*configured, true);
        } else {
          // The step is recorded all the same: it sends the password the session asks for.
          setError(QString::fromStdString("The password could not be saved: " + why + "."));
        }
      }
      recordHashIfDue();
      app_macro_add_password(app_);
      break;
    case kMacroTagSecureDone:
      recordHashIfDue();
      app_macro_add_secure(app_, value.c_str());
      break;
  }
  std::fill(value.begin(), value.end(), '\0');
  secureText_.fill(QChar(0));
  secureText_.clear();
}

void MorMacroViewController::didSelectCell(MorFormRow* row) {
  const int tag = row->tag();
  setError({});
  if (tag >= kMacroTagFirstMacro) {
    size_t index = static_cast<size_t>(tag - kMacroTagFirstMacro);
    if (index < list_.size() && !selectedMacro(list_[index])) openDetail(list_[index]);
    return;
  }
  if (tag == kMacroTagRun || tag == kMacroTagAssignKey || tag == kMacroTagDeleteKey || tag == kMacroTagAddStep) {
    if (tempMacro_) {
      if (tag == kMacroTagRun) {
        std::shared_ptr<MorMacroObject> macro = currentEdit_;
        closeDetail(false);
        if (macro && macros_.playMacro(*macro)) playing_ = true;
        showState();
      } else if (tag == kMacroTagAssignKey) {
        assignKey();
      } else if (tag == kMacroTagDeleteKey) {
        tempMacro_->oldKeyValue = tempMacro_->keyValue;
        tempMacro_->keyValue = 0;
        tempMacro_->keyText.clear();
        tempMacro_->keyLabel = std::string();
        detail_->reloadValues();
      } else {
        tempActionList_.emplace_back(kMacroWaitFor, "");
        buildDetail();
      }
    }
    return;
  }
  if (!app_) return;
  if (tag >= kMacroTagFirstReplay && tag <= kMacroTagLastReplay) {
    MorReplayHostRecord(app_, replay_, size_t(tag - kMacroTagFirstReplay));
    return;
  }
  switch (tag) {
    case kMacroTagDumpHostBuffer:
      MorDumpHostBuffer(app_);
      return;
    case kMacroTagRecord: {
      const char* path = app_macro_begin_recording(app_, nullptr, nullptr, macroType_ != 0 ? "1" : "0");
      if (!path) {
        setError("Recording cannot start: there is no macros folder to record into.");
        return;
      }
      recording_ = true;
      currentRecording_ = path;
      saveName_ = qtext(macroNameForNewRecording(macros_.reloadMacros(macroType_)));
      autologin_ = false;
      showState();
      break;
    }
    case kMacroTagEnterUsername: {
      StringDict* config = configModel() ? configModel()->configuredDictionary() : nullptr;
      QString user = config ? qtext(config->get("user").value_or("")) : QString();
      replaceLastSections([&] { addSecureSection("Username", user, false, kMacroTagUsernameDone); });
      break;
    }
    case kMacroTagEnterPassword: {
      std::string password = app_macro_get_password(app_).value_or("");
      replaceLastSections([&] { addSecureSection("Password", qtext(password), true, kMacroTagPasswordDone); });
      std::fill(password.begin(), password.end(), '\0');
      break;
    }
    case kMacroTagEnterSecure:
      replaceLastSections([&] { addSecureSection("Text", "", true, kMacroTagSecureDone); });
      break;
    case kMacroTagUsernameDone:
    case kMacroTagPasswordDone:
    case kMacroTagSecureDone:
      useSecureText(tag);
      replaceLastSections([this] { addSaveSection(); });
      break;
    case kMacroTagSecureCancel:
      secureText_.fill(QChar(0));
      secureText_.clear();
      replaceLastSections([this] { addSaveSection(); });
      break;
    case kMacroTagCancelRecording:
      recording_ = false;
      app_macro_stop_recording(app_);
      app_macro_delete(app_, currentRecording_.c_str());
      currentRecording_.clear();
      showState();
      break;
    case kMacroTagSave: {
      saving_ = true;
      recording_ = false;
      app_macro_stop_recording(app_);
      app_macro_set_info_for_file(app_, text(saveName_).c_str(), "", "", currentRecording_.c_str());
      showState();
      MorConfigModel* model = configModel();
      if (autologin_ && model && model->configuredWith()) {
        const std::string configured = *model->configuredWith();
        model->setValueForKeyInDictionaryWithFilename("1", "autologin", configured);
        model->setValueForKeyInDictionaryWithFilename(baseName(currentRecording_), "autologinMacroHash", configured);
        model->saveDictionaryWithFilename(configured, true);
      }
      currentRecording_.clear();
      saving_ = false;
      break;
    }
    case kMacroTagCancelPlayback:
      app_macro_stop_playback(app_);
      playing_ = false;
      refreshCurrent();
      break;
  }
}

bool MorMacroViewController::selectedMacro(const std::shared_ptr<MorMacroObject>& macro) {
  if (!isPicker()) return false;
  if (macroSelected && macro) macroSelected(*macro);
  return true;
}

void MorMacroViewController::deleteMacro(const std::shared_ptr<MorMacroObject>& macro) {
  if (!macro || isPicker()) return;
  app_macro_delete(app_, macro->path().c_str());
  postLabelChanged(macro->keyValue);
  showState();
}

void MorMacroViewController::postLabelChanged(int value) { emit macroKeyChanged(value); }

// ---------------------------------------------------------------------------
// Detail editor

MorForm* MorMacroViewController::detailForm() const { return tempMacro_ ? detail_.data() : nullptr; }

void MorMacroViewController::openDetail(const std::shared_ptr<MorMacroObject>& macro) {
  currentEdit_ = macro;
  tempMacro_ = std::make_unique<MorMacroObject>(*macro);
  StringDict* config = configModel() ? configModel()->configuredDictionary() : nullptr;
  tempMacro_->autologin = config && config->get("autologinMacroHash").value_or("") == macro->filename &&
                          std::atoi(config->get("autologin").value_or("0").c_str()) != 0;
  tempMacro_->oldKeyValue = tempMacro_->keyValue;
  tempMacro_->keyText.clear();
  if (keyboards_ && tempMacro_->keyValue > 0 && tempMacro_->keyValue <= 0xFFFF)
    if (MorKey* key = keyboards_->keyboardView()->keyWithValue(
            static_cast<uint16_t>(tempMacro_->keyValue)))
      tempMacro_->keyText = QString::fromStdU16String(key->realLabel()).toStdString();
  tempActionList_ = tempMacro_->macroActions;
  if (!detail_) {
    detail_ = new MorForm(pages_);
    detail_->setAccessibleName("Macro Detail");
    detail_->didSelectCell = [this](MorFormRow* row) { didSelectCell(row); };
    detail_->onRefused = [this](const QString& message) { setError(message); };
    detail_->onTaken = [this](const QString& told) {
      if (errorText() == told) setError({});
    };
    pages_->addWidget(detail_);
  }
  buildDetail();
  showPage(detail_, "Macros", true);
}

void MorMacroViewController::buildDetail() {
  MorMacroObject* m = tempMacro_.get();
  if (!m || !detail_) return;
  MorForm* f = detail_;
  f->clear();
  MorFormSection* name = f->addSection("Macro Name");
  f->addRow(name, FormRowKind::Text, "Name", {[m] { return qtext(m->title); }, [m](const QString& v) { m->title = text(v); }});
  f->addRow(name, FormRowKind::Switch, "Use for Autologin",
            {[m] { return QString(m->autologin ? "1" : "0"); }, [m](const QString& v) { m->autologin = v == "1"; }});
  MorFormRow* run = f->addRow(f->addSection(""), FormRowKind::Plain, "Run Macro");
  run->setTag(kMacroTagRun);
  centre(run);
  MorFormSection* keys = f->addSection("Keyboard Assignment");
  f->addRow(keys, FormRowKind::Label, "Assign to Key", {[m] { return qtext(m->keyText); }, {}})->setTag(kMacroTagAssignKey);
  f->addRow(keys, FormRowKind::Text, "Key Label",
            {[m] { return qtext(m->keyLabel.value_or("")); }, [m](const QString& v) { m->keyLabel = text(v); }});
  MorFormRow* del = f->addRow(keys, FormRowKind::Plain, "Delete Key Assignment");
  del->setTag(kMacroTagDeleteKey);
  centre(del);
  if (m->macroType != kMacroTypeCharacter) return;

  MorFormSection* steps = f->addSection("Macro Editing");
  for (size_t i = 0; i < tempActionList_.size(); ++i) {
    MorMacroAction* a = &tempActionList_[i];
    const int kind = a->action >= 0 && a->action < kMacroActionKinds ? a->action : kMacroWaitFor;
    const StepRow& shape = kStepRows[kind];
    FormBinding binding;
    if (shape.hasValue && kind == kMacroSecureText) {
      binding = {[a] { return qtext(a->secureText); }, [a](const QString& v) { a->secureText = text(v); }};
    } else if (shape.hasValue) {
      binding = {[a] { return qtext(a->parm); }, [a](const QString& v) { a->parm = text(v); }};
    } else {
      binding = {[] { return QString(); }, {}};
    }
    MorFormRow* r = f->addRow(steps, shape.masked ? FormRowKind::SecureText : FormRowKind::Text, shape.label, binding);
    r->setEditable(shape.hasValue);
    if (kind == kMacroPause) r->setCheck(numberCheck(kMacroPauseRange));
    // The step's own buttons: its kind chooser, moving and deleting.
    auto* line = static_cast<QHBoxLayout*>(r->layout());
    const int index = static_cast<int>(i);
    const QString n = QString::number(index + 1);
    struct Button {
      const char* name;
      const char16_t* symbol;
      std::function<void()> action;
    };
    const Button buttons[] = {
        {"Type", u"\u2026", [this, index] { openStep(index); }},
        {"Up", u"\u25B2", [this, index] { moveStep(index, index - 1); }},
        {"Down", u"\u25BC", [this, index] { moveStep(index, index + 1); }},
        {"Delete", u"\u2715", [this, index] { deleteStep(index); }},
    };
    for (const auto& [label, symbol, action] : buttons) {
      auto* b = new QPushButton(QString::fromUtf16(symbol), r);
      b->setAccessibleName(QString("Step %1 %2").arg(n, label));
      b->setToolTip(label);
      b->setFixedWidth(buttonWidth(b, 30));  // the symbol whole under the desktop's font
      connect(b, &QPushButton::clicked, this, action);
      line->addWidget(b);
    }
  }
  MorFormRow* add = f->addRow(steps, FormRowKind::Plain, "Add New Step");
  add->setTag(kMacroTagAddStep);
}

void MorMacroViewController::openStep(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tempActionList_.size()) return;
  detailStep_ = index;
  if (!stepDetail_) {
    stepDetail_ = new MorForm(pages_);
    stepDetail_->setAccessibleName("Step Detail");
    stepDetail_->onRefused = [this](const QString& message) { setError(message); };
    stepDetail_->onTaken = [this](const QString& told) {
      if (errorText() == told) setError({});
    };
    pages_->addWidget(stepDetail_);
  }
  buildStepDetail();
  showPage(stepDetail_, "Step", true);
}

void MorMacroViewController::buildStepDetail() {
  if (detailStep_ < 0 || static_cast<size_t>(detailStep_) >= tempActionList_.size()) return;
  MorForm* f = stepDetail_;
  f->clear();
  MorMacroAction* a = &tempActionList_[detailStep_];
  MorFormSection* kinds = f->addSection("New Item Type");
  for (int kind : kKindChooserOrder) {
    MorFormRow* r = f->addRow(kinds, FormRowKind::Plain, MorMacroAction::textForAction(kind));
    r->setTag(kind);
    if (auto* b = qobject_cast<QPushButton*>(r->control()))
      b->setText(QString(MorMacroAction::textForAction(kind)) + (a->action == kind ? "  \u2713" : ""));
  }
  f->didSelectCell = [this, a](MorFormRow* row) {
    a->action = row->tag();
    buildStepDetail();
  };
  MorFormRow* value = f->addRow(f->addSection(""), FormRowKind::Text, "Value",
                                {[a] { return qtext(a->parm); }, [a](const QString& v) { a->parm = text(v); }});
  if (a->action == kMacroPause) value->setCheck(numberCheck(kMacroPauseRange));
}

void MorMacroViewController::moveStep(int from, int to) {
  const int count = static_cast<int>(tempActionList_.size());
  if (from < 0 || to < 0 || from >= count || to >= count || from == to) return;
  MorMacroAction moving = std::move(tempActionList_[from]);
  tempActionList_.erase(tempActionList_.begin() + from);
  tempActionList_.insert(tempActionList_.begin() + to, std::move(moving));
  buildDetail();
}

void MorMacroViewController::deleteStep(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tempActionList_.size()) return;
  tempActionList_.erase(tempActionList_.begin() + index);
  buildDetail();
}

void MorMacroViewController::assignKey() {
  if (!keyboards_) return;
  MorKeyboardViewController& keyboards = *keyboards_;
  capture_ = std::make_unique<KeyCapture>(this);
  std::string portrait = keyboards.portraitKeyboard(), landscape = keyboards.landscapeKeyboard();
  keyboards.doMacroPortrait(portrait, landscape, capture_.get());
  if (presentKeyCapture) presentKeyCapture(keyboards.view());
}

void MorMacroViewController::keyCaptured(int value, const QString& label) {
  if (!tempMacro_ || value == 0) return;
  tempMacro_->keyValue = value;
  tempMacro_->keyText = text(label);
  if (dismissKeyCapture) dismissKeyCapture();
  if (capture_) {
    if (keyboards_) keyboards_->stopMacroMode();
    capture_.reset();
  }
  if (detail_) detail_->reloadValues();
}

void MorMacroViewController::closeDetail(bool done) {
  if (done && tempMacro_ && currentEdit_) {
    if (tempMacro_->macroType == kMacroTypeCharacter) tempMacro_->macroActions = tempActionList_;
    saving_ = true;
    std::string error;
    const std::string configured = configModel() ? configModel()->configuredWith().value_or("") : std::string();
    bool saved = tempMacro_->saveMacroToObject(*currentEdit_, configured, app_, &error);
    saving_ = false;
    if (!saved) {
      setError(qtext(error));  // the editor stays open with what was typed
      return;
    }
    postLabelChanged(tempMacro_->oldKeyValue);
    postLabelChanged(tempMacro_->keyValue);
  }
  for (MorMacroAction& a : tempActionList_) std::fill(a.secureText.begin(), a.secureText.end(), '\0');
  tempActionList_.clear();
  tempMacro_.reset();
  currentEdit_.reset();
  detailStep_ = -1;
  setError({});
  showPage(form_, "Macros", false);
  showState();
}

// ---------------------------------------------------------------------------

QWidget* makeMacroScreen(MorMacroModel& macros, MorKeyboardViewController* keyboards, int macroType, QWidget* parent) {
  return new MorMacroViewController(macros, macros.app(), keyboards, macroType, parent);
}

std::string MorMacroKeys::macroLabelForKeyValue(uint16_t value) {
  return macros_.labelForKeyValue(value).value_or("");
}

bool MorMacroKeys::playMacroForKeyValue(uint16_t value) {
  std::shared_ptr<MorMacroObject> macro = macros_.macroObjectForKeyValue(value);
  return macro && macros_.playMacro(*macro);
}

void installMacroModel(MorMacroModel& macros, MorMacroKeys& keys) {
  if (macros.app()) app_macro_install_hooks(macros.app());
  MorKeyboard::setKeyMacros(&keys);
}

}  // namespace bv
