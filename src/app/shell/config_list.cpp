#include "app/shell/config_list.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "app/delegate/session_delegate.h"
#include "app/settings_screens/orientation_settings.h"
#include "app/settings_screens/pickers.h"
#include "platform/forms/forms.h"
#include "app/macro_screens/macro_screen.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/layout_picker.h"
#include "lib/os/paths.h"
#include "lib/tedebug/trace.h"
#include "platform/forms/accessible_list.h"
#include "platform/forms/button_room.h"
#include "platform/forms/plain_label.h"
#include "platform/forms/screen_colours.h"

namespace bv {

namespace {

QPushButton* toolButton(const char* title, QWidget* parent) {
  auto* b = new QPushButton(title, parent);
  b->setAccessibleName(title);
  // Reached by Tab; a click leaves the focus where it was (a field of the editor).
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

// Hands the layout chosen in the picker to the settings screen that opened it.
class LayoutAnswer : public MorKeybPickerDelegate {
 public:
  LayoutAnswer(std::function<void(const std::string&)> chosen, std::function<void()> back)
      : chosen_(std::move(chosen)), back_(std::move(back)) {}
  void layoutSelected(const std::string& name) override {
    chosen_(name);
    back_();
  }

 private:
  std::function<void(const std::string&)> chosen_;
  std::function<void()> back_;
};

}  // namespace

// ---------------------------------------------------------------------------

MorConfigViewController::MorConfigViewController(ConfigListHost* host, MorConfigModel& config,
                                                 MorKeyboardCatalog& keyboards, MorPrintConfigModel& printers,
                                                 MorMacroModel& macros, bool phone, bool selectMode, QWidget* parent)
    : QWidget(parent),
      host_(host),
      config_(config),
      keyboards_(keyboards),
      printers_(printers),
      macros_(macros),
      phone_(phone),
      selectMode_(selectMode) {
  setAccessibleName(selectMode ? "Connection Picker" : "Configurations");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (!selectMode) {
    // The bar's buttons share the list's narrow pane: each as wide as its text needs (Connect
    // as "Disconnect" too), and where the pane is narrower than them all, on a second row.
    auto* tools = new ButtonFlowLayout(6);
    done_ = toolButton("Done", this);
    add_ = toolButton("Add", this);
    add_->setText("+");
    duplicate_ = toolButton("Duplicate", this);
    delete_ = toolButton("Delete", this);
    connect_ = toolButton("Connect", this);
    for (QPushButton* b : {done_, add_, duplicate_, delete_, connect_})
      tools->addButton(b, 0, b == connect_ ? QStringList{"Disconnect"} : QStringList{});
    column->addLayout(tools);
    connect(done_, &QPushButton::clicked, this, [this] { done(); });
    connect(add_, &QPushButton::clicked, this, [this] { addNewConfiguration(); });
    // The buttons act on the row the person selected (by click or by the arrows).
    connect(duplicate_, &QPushButton::clicked, this, [this] { duplicateConfiguration(selectedRow()); });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteConfiguration(selectedRow()); });
    connect(connect_, &QPushButton::clicked, this, [this] { connectSelected(); });
  }
  table_ = new QListWidget(this);
  table_->setAccessibleName("Configuration List");
  openRowsOnPress(table_, [this](int row) { openRow(row); });  // a screen reader's press opens a row
  table_->setSpacing(2);
  table_->installEventFilter(this);
  column->addWidget(table_, 1);
  if (!selectMode) {
    footer_ = plainLabel(
        "Select a configuration and press Delete to remove it.\n\nCheckmark indicates current emulator settings. Connect button will "
        "connect to the configuration shown in the title bar.",
        this);
    footer_->setWordWrap(true);
    footer_->setAlignment(Qt::AlignCenter);
    paintAs(footer_, ScreenPart::Muted);
    footer_->setFixedHeight(140);
    column->addWidget(footer_);
    if (phone) {
      optionsRow_ = toolButton("Global Options", this);
      optionsRow_->setMinimumHeight(44);
      column->addWidget(optionsRow_);
      connect(optionsRow_, &QPushButton::clicked, this, [this] { showGlobalOptions(); });
      macrosRow_ = toolButton("Macros", this);
      macrosRow_->setMinimumHeight(44);
      macrosRow_->setVisible(config_.features().on(MOR_FEATURE_MACRO));
      column->addWidget(macrosRow_);
      connect(macrosRow_, &QPushButton::clicked, this, [this] { showMacros(); });
    }
    editor_ = new ConfigDetailEditor(config_, printers_, macros_, phone);
    editor_->connectedTo = [this] { return host_ ? host_->connectedTo() : std::nullopt; };
    connect(editor_, &ConfigDetailEditor::pushScreen, this, [this](QWidget* screen) {
      if (host_) host_->showDetail(screen);
    });
    connect(editor_, &ConfigDetailEditor::popScreen, this, [this](QWidget*) {
      if (host_) host_->showDetail(editor_);
    });
    options_ = new MorConfigEntryViewController(config_, printers_, phone);
    options_->addNewConfiguration = [this] { addNewConfiguration(); };
    connect(options_, &MorConfigEntryViewController::pushScreen, this, [this](QWidget* screen) {
      if (host_) host_->showDetail(screen);
    });
    connect(options_, &MorConfigEntryViewController::popScreen, this, [this](QWidget*) {
      if (host_) host_->showDetail(options_);
    });
    if (phone)
      options_->setOnBack([this] {
        if (host_) host_->popDetailToRoot();
      });
    editor_->chooseMacro = [this](int macroType, int mode,
                                  std::function<void(const std::string&, const std::string&)> chosen) -> QWidget* {
      return MorMacroViewController::macroViewControllerWithDelegate(
          macros_, [chosen = std::move(chosen)](const MorMacroObject& m) { chosen(m.filename, m.title); }, macroType, mode);
    };
    editor_->chooseLayout = [this](MorEmulationMenu* menu, MorFormRow* row, int mask,
                                   std::function<void(const std::string&)> chosen) {
      if (!host_) return;
      const MorEmulationModel& m = menu->model();
      auto* picker = new MorKeybPicker(keyboards_, nullptr, mask, menu->keyboardMode(), m.kbdLayout, m.kbdKeypadLayout, m.kbdExternalLayout);
      // The page with the picker goes once the person chose or went back, and with the
      // settings page it was opened from: it answers only that page while it stands. The
      // keyboard goes back to the row that opened it.
      auto holder = std::make_shared<QPointer<QWidget>>();
      QPointer<MorEmulationMenu> settings(menu);
      QPointer<QWidget> from = row ? row->control() : nullptr;
      auto goBack = [this, settings, holder, from] {
        QWidget* focus = QApplication::focusWidget();
        const bool hadFocus = !focus || (*holder && (*holder)->isAncestorOf(focus));
        if (host_ && settings) host_->showDetail(settings);
        if (hadFocus && settings && from && from->isVisible()) from->setFocus(Qt::OtherFocusReason);
        if (*holder) (*holder)->deleteLater();
      };
      auto* answer = new LayoutAnswer(
          [settings, chosen = std::move(chosen)](const std::string& name) {
            if (settings) chosen(name);
          },
          goBack);
      picker->delegate = answer;
      *holder = pageWithBack(picker, "Back to Settings", goBack);
      connect(holder->data(), &QObject::destroyed, [answer] { delete answer; });
      connect(menu, &QObject::destroyed, holder->data(), &QObject::deleteLater);
      host_->showDetail(holder->data());
      // The page opens on its rows, at the chosen layout, as the other choosers open.
      picker->table()->setFocus(Qt::OtherFocusReason);
    };
    connect(editor_->connectButton(), &QPushButton::clicked, this, [this] { connectWithCurrentDictionary(); });
    if (editor_->backButton())
      connect(editor_->backButton(), &QPushButton::clicked, this, [this] {
        if (syncAndSaveCurrentDictionary() && host_) host_->popDetailToRoot();
      });
  }
  connect(table_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openRow(table_->row(item)); });
  connect(table_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
  // The configuration model's posts (it has no Qt): what was saved, the list read again,
  // the switches changed.
  observers_.push_back(std::make_unique<ScopedObserver>(MorConfigWasModifiedNotification, &config_, [this](const Notification& n) {
    const MorConfigWasModified* saved = n.payload<MorConfigWasModified>();
    if (saved && saved->refresh && saved->filename == currentFilename_) refreshCurrent();
    reloadTable();
  }));
  observers_.push_back(std::make_unique<ScopedObserver>(MorConfigsWereModifiedNotification, &config_, [this](const Notification&) {
    currentRow_ = -1;
    currentFilename_.clear();
    if (editor_) editor_->useDictionary(nullptr);
    reloadTable();
  }));
  observers_.push_back(std::make_unique<ScopedObserver>(MorFeaturesChangedNotification, &config_,
                                                        [this](const Notification&) {
                                                          if (macrosRow_) macrosRow_->setVisible(config_.features().on(MOR_FEATURE_MACRO));
                                                          reloadTable();
                                                        }));
  reloadTable();
}

std::vector<StringDict>& MorConfigViewController::tpxData() { return config_.tpxData(); }

MorConfigViewController::~MorConfigViewController() {
  if (options_) disconnect(options_, nullptr, this, nullptr);  // its going pops what it shows
  delete options_;
  delete editor_;
}

void MorConfigViewController::showGlobalOptions() {
  if (!options_ || !syncAndSaveCurrentDictionary()) return;
  if (host_) host_->showDetail(options_);
}

void MorConfigViewController::showMacros() {
  QWidget* screen = host_ ? host_->macroScreen() : nullptr;
  if (!screen) return;
  // The screen is made afresh each time: it goes with its page once the person goes back.
  auto holder = std::make_shared<QPointer<QWidget>>();
  *holder = pageWithBack(screen, "Back to Configurations", [this, holder] {
    if (host_) host_->popDetailToRoot();
    if (*holder) (*holder)->deleteLater();
  });
  host_->showDetail(holder->data());
}

// Return and Space on a row open it as a click does; the arrows move the selection. The
// keyboard comes to the list on a row.
bool MorConfigViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::FocusIn && table_->currentRow() < 0 && table_->count() > 0 &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
    table_->setCurrentRow(0);
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && table_->currentRow() >= 0) {
      openRow(table_->currentRow());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QWidget* MorConfigViewController::focusHome() const { return table_; }

int MorConfigViewController::selectedRow() const {
  const int row = table_->currentRow();
  return row >= 0 ? row : currentRow_;
}

void MorConfigViewController::connectSelected() {
  if (!selectedDictionary() || !syncAndSaveCurrentDictionary()) return;
  StringDict* selected = selectedDictionary();
  if (!selected) return;
  if (!host_ || !isConnectedTo(*selected)) return connectWithDictionary(*selected);
  // The press ends the live session: asked first, then as the editor's Disconnect, the
  // terminal shows with the configuration applied (after the disconnect, where the
  // editor's applies it before).
  QPointer<MorConfigViewController> self(this);
  host_->confirmDisconnect(connect_, [self, d = *selected] {
    if (!self || !self->host_) return;
    self->host_->emulate();
    self->host_->setTEUsingDictionary(d, true);
  });
}

StringDict* MorConfigViewController::selectedDictionary() {
  const int row = selectedRow();
  if (row < 0 || row >= static_cast<int>(tpxData().size())) return nullptr;
  return row == currentRow_ ? currentDictionary() : &tpxData()[row];
}

bool MorConfigViewController::isConnectedTo(const StringDict& configuration) const {
  const std::optional<std::string> to = host_ ? host_->connectedTo() : std::nullopt;
  return to && *to == configuration.value("Filename");
}

// The selection stays on the configuration the person put it on, wherever the list
// moves it; else on the open one.
void MorConfigViewController::reloadTable() {
  const QListWidgetItem* selected = table_->currentItem();
  const QString keep = selected ? selected->data(Qt::UserRole).toString() : QString();
  {
    const QSignalBlocker quiet(table_);
    table_->clear();
    for (const StringDict& d : tpxData()) setCell(new QListWidgetItem(table_), d);
  }
  int row = -1;
  for (int i = 0; !keep.isEmpty() && i < table_->count() && row < 0; ++i)
    if (table_->item(i)->data(Qt::UserRole).toString() == keep) row = i;
  if (row < 0 && currentRow_ >= 0 && currentRow_ < table_->count()) row = currentRow_;
  if (row >= 0) table_->setCurrentRow(row);
  updateButtons();
}

void MorConfigViewController::setCell(QListWidgetItem* item, const StringDict& d) {
  std::optional<std::string> configured = host_ ? host_->configuredWith() : std::nullopt;
  bool checked = configured && d.value("Filename") == *configured;
  // Title and host as every screen shows text from a file: cut, however long.
  const QString title = QString::fromStdString(MorFileHandler::shownName(d.value("ConfigTitle")));
  std::string node = d.value("node");
  node = MorFileHandler::shownName(std::string_view(node).substr(0, node.find('|')));
  item->setText((checked ? QString::fromUtf8("\u2713 ") : QString("    ")) + title +
                (node.empty() ? QString() : "\n      " + QString::fromStdString(node)));
  item->setData(Qt::AccessibleTextRole, title);
  item->setData(Qt::UserRole, QString::fromStdString(d.value("Filename")));
}

void MorConfigViewController::updateButtons() {
  if (selectMode_) return;
  bool open = currentDictionary() != nullptr;
  const int row = selectedRow();
  const bool chosen = row >= 0 && row < static_cast<int>(tpxData().size());
  duplicate_->setEnabled(chosen);
  connect_->setEnabled(chosen);
  // Connect says what it will do with the selected configuration, as the editor's does.
  const StringDict* selected = selectedDictionary();
  const char* title = selected && isConnectedTo(*selected) ? "Disconnect" : "Connect";
  connect_->setText(title);
  connect_->setAccessibleName(title);
  // The "Default" configuration at the top cannot be deleted.
  delete_->setEnabled(chosen && !(row == 0 && tpxData()[0].value("ConfigTitle") == "Default"));
  if (editor_) editor_->setConnectedTitle(open && isConnectedTo(*currentDictionary()));
}

void MorConfigViewController::closeEditorPages() {
  if (editor_) editor_->closePages();
}

StringDict* MorConfigViewController::currentDictionary() {
  if (currentRow_ < 0 || currentRow_ >= static_cast<int>(tpxData().size())) return nullptr;
  StringDict& d = tpxData()[currentRow_];
  // The list may have changed under the row: the open configuration is the one of its file.
  if (d.value("Filename") != currentFilename_) return config_.dictionaryWithFilename(currentFilename_);
  return &d;
}

bool MorConfigViewController::syncAndSaveCurrentDictionary() {
  StringDict* d = currentDictionary();
  if (!d) return true;
  if (editor_ && editor_->syncDictionary()) return false;
  store(*d);
  currentFilename_ = d->value("Filename");
  if (currentRow_ < table_->count()) setCell(table_->item(currentRow_), *d);
  return true;
}

void MorConfigViewController::store(StringDict& configuration) {
  std::string why;
  if (config_.files().writeDictionary(configuration, &why) || why.empty()) return;
  // Told from the event loop once the list's own work is done, as what a save left out.
  const std::string message = MorFileHandler::shownText(
      "The configuration " + MorFileHandler::shownName(configuration.value("ConfigTitle")) + " was not saved: " + why + ".");
  QTimer::singleShot(0, this, [message] { showOneButtonAlert("Settings Not Saved", message, "OK"); });
}

void MorConfigViewController::openRow(int row) {
  if (row < 0 || row >= static_cast<int>(tpxData().size())) return;
  if (selectMode_) {
    if (host_) host_->connectUsingDictionary(tpxData()[row]);
    return;
  }
  closeEditorPages();
  if (!syncAndSaveCurrentDictionary()) return;
  currentRow_ = row;
  currentFilename_ = tpxData()[row].value("Filename");
  table_->setCurrentRow(row);
  editor_->useDictionary(&tpxData()[row]);
  if (host_) host_->showDetail(editor_);
  updateButtons();
}

void MorConfigViewController::addNewConfiguration() {
  StringDict d = config_.defaultDictionary();
  if (d.empty()) return;
  d.set("configType", "2");
  d.remove("passwordHash");
  d.set("ConfigTitle", config_.getNewConnectionName());
  int place = tpxData().empty() ? 0 : 1;
  closeEditorPages();
  if (!syncAndSaveCurrentDictionary()) return;
  TE_Trace(kTraceInternal, "Writing dictionary with config title of %s\n", d.value("ConfigTitle").c_str());
  store(d);
  tpxData().insert(tpxData().begin() + place, d);
  currentRow_ = -1;
  currentFilename_.clear();
  reloadTable();
  openRow(place);
}

void MorConfigViewController::duplicateConfiguration(int row) {
  if (row < 0 || row >= static_cast<int>(tpxData().size())) return;
  closeEditorPages();
  if (!syncAndSaveCurrentDictionary()) return;
  StringDict copy = tpxData()[row];
  copy.remove("Filename");
  // The copy asks for its own password: the stored one stays with the original.
  copy.remove("passwordHash");
  copy.set("ConfigTitle", copy.value("ConfigTitle") + " Copy");
  store(copy);
  int place = row + 1;
  tpxData().insert(tpxData().begin() + place, copy);
  currentRow_ = -1;
  currentFilename_.clear();
  reloadTable();
  openRow(place);
}

void MorConfigViewController::deleteConfiguration(int row) {
  if (selectMode_ || row < 0 || row >= static_cast<int>(tpxData().size())) return;
  if (row == 0 && tpxData()[row].value("ConfigTitle") == "Default") return;
  // Another row than the open one: the open one's edits are kept first.
  const bool open = row == currentRow_;
  closeEditorPages();
  if (!open && !syncAndSaveCurrentDictionary()) return;
  StringDict& d = tpxData()[row];
  if (d.has("Filename")) {
    std::string path;
    if (confined_path(MorFileHandler::tpxFilePath(), d.value("Filename"), path)) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  }
  tpxData().erase(tpxData().begin() + row);
  if (open || currentRow_ < 0) {
    currentRow_ = -1;
    currentFilename_.clear();
    editor_->useDictionary(nullptr);
    if (host_) host_->popDetailToRoot();
  } else {
    // The open configuration moved up in the list: the editor follows it.
    if (currentRow_ > row) --currentRow_;
    editor_->useDictionary(currentDictionary());
  }
  reloadTable();
}

void MorConfigViewController::done() {
  if (!syncAndSaveCurrentDictionary()) return;
  if (host_) {
    if (std::optional<std::string> f = host_->configuredWith())
      if (StringDict* d = config_.dictionaryWithFilename(*f)) host_->setTEUsingDictionary(*d, false);
    host_->emulate();
  }
}

void MorConfigViewController::connectWithCurrentDictionary() {
  StringDict* d = currentDictionary();
  if (!d) return;
  if (!syncAndSaveCurrentDictionary()) return;
  connectWithDictionary(*currentDictionary());
}

void MorConfigViewController::connectWithDictionary(const StringDict& configuration) {
  if (!host_) return;
  StringDict d = configuration;  // the list may change under the calls below
  host_->emulate();
  bool connected = host_->isConnected();
  if (isConnectedTo(d)) {
    host_->setTEUsingDictionary(d, true);
    host_->disconnect();
    return;
  }
  if (connected) host_->disconnect();
  host_->connectUsingDictionary(d);
}

void MorConfigViewController::refreshCurrent() {
  if (StringDict* d = currentDictionary(); d && editor_) {
    closeEditorPages();
    editor_->useDictionary(d);
  }
  reloadTable();
}

}  // namespace bv
