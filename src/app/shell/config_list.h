// The configuration list: the stored session configurations (title and host), the check
// mark on the one the session runs with, and add, duplicate, delete, open and connect.
// Every change goes through the configuration model and the file store; the list
// follows the model's change notifications.
//
// An opened configuration shows in the detail pane's session editor; its values are
// saved only when they pass the editor's checks.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "app/settings_screens/global_options.h"
#include "app/settings_screens/session_editor.h"
#include "lib/util/stringdict.h"
#include "platform/notify/notifications.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QLabel;

namespace bv {

class MorConfigModel;
class MorKeyboardCatalog;
class MorMacroModel;
class MorPrintConfigModel;

// What the list asks of the application.
class ConfigListHost {
 public:
  virtual ~ConfigListHost() = default;
  virtual void emulate() = 0;
  virtual void connectUsingDictionary(const StringDict& configuration) = 0;
  virtual void setTEUsingDictionary(const StringDict& configuration, bool redisplay) = 0;
  virtual void disconnect() = 0;
  virtual bool isConnected() const = 0;
  virtual std::optional<std::string> connectedTo() const = 0;
  virtual std::optional<std::string> configuredWith() const = 0;
  virtual void showDetail(QWidget* editor) = 0;  // the detail pane shows the editor
  virtual void popDetailToRoot() = 0;
  // A press of the button `anchor` that would end the live session: asked as the session
  // bar's Disconnect asks (refused where the host forbids it); `confirmed` runs once the
  // person said "Disconnect" and the session ended.
  virtual void confirmDisconnect(QWidget* anchor, std::function<void()> confirmed) = 0;
  // The session's macro screen for the "Macros" row (null when there is none).
  virtual QWidget* macroScreen() { return nullptr; }
};

// The detail pane shows the session editor.
using ConfigDetailEditor = MorConfigDetailViewController;

class MorConfigViewController : public QWidget {
  Q_OBJECT

 public:
  // config: the configurations listed and edited; keyboards: the catalogue whose layouts
  // the settings screens offer; printers and macros: what the editor's print and
  // auto-login rows choose from.
  MorConfigViewController(ConfigListHost* host, MorConfigModel& config, MorKeyboardCatalog& keyboards,
                          MorPrintConfigModel& printers, MorMacroModel& macros, bool phone, bool selectMode,
                          QWidget* parent = nullptr);
  ~MorConfigViewController() override;

  ConfigDetailEditor* detailView() const { return editor_; }
  // Global Options: on the phone behind the list's "Global Options" row, on the tablet the
  // root of the detail pane (the application puts it there).
  MorConfigEntryViewController* globalOptions() const { return options_; }
  QPushButton* globalOptionsRow() const { return optionsRow_; }
  QPushButton* macrosRow() const { return macrosRow_; }
  void showGlobalOptions();
  // Pushes the session's macro screen with a way back to the list.
  void showMacros();
  QListWidget* table() const { return table_; }
  // Where the keys go when the list shows: its rows (the list takes the keyboard on a
  // row, the first when none is selected, so the arrows work at once).
  QWidget* focusHome() const;
  // The row open in the editor, and the row selected in the list (the open one unless
  // the person moved the selection).
  int currentRow() const { return currentRow_; }
  int selectedRow() const;

  void addNewConfiguration();
  void duplicateConfiguration(int row);
  void deleteConfiguration(int row);
  void openRow(int row);  // a tap on a configuration
  void done();
  void connectWithCurrentDictionary();
  // The bar's Connect button, on the selected configuration: "Disconnect" when that one is
  // connected, whose press asks first (confirmDisconnect) and then goes on as the
  // editor's Disconnect.
  void connectSelected();
  QPushButton* connectButton() const { return connect_; }
  // The session connected or ended: the list's and the editor's buttons say what a press
  // does now.
  void connectionChanged() { updateButtons(); }
  void connectWithDictionary(const StringDict& configuration);
  void refreshCurrent();
  // False when the editor refused a value: nothing was written and the editor says why.
  bool syncAndSaveCurrentDictionary();
  void reloadTable();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  StringDict* currentDictionary();
  // The pages shown over the editor close (writing back into the open configuration)
  // before the list changes or the editor takes a configuration (another one, or the same
  // one read again).
  void closeEditorPages();
  // Writes a configuration of the list. One the store does not write (its file would be
  // larger than a reading takes, or would not read back) keeps the file it had and is
  // told in "Settings Not Saved"; the list keeps the person's settings for this run.
  void store(StringDict& configuration);
  // Title, host up to the first "|", and the check mark of the configuration in use.
  void setCell(QListWidgetItem* item, const StringDict& configuration);
  void updateButtons();
  // The configuration of the selected row (the open one's own when it is that row).
  StringDict* selectedDictionary();
  // Whether the live session runs with this configuration.
  bool isConnectedTo(const StringDict& configuration) const;

  std::vector<StringDict>& tpxData();
  ConfigListHost* host_;
  MorConfigModel& config_;
  MorKeyboardCatalog& keyboards_;
  MorPrintConfigModel& printers_;
  MorMacroModel& macros_;
  bool phone_;
  bool selectMode_;
  int currentRow_ = -1;
  std::string currentFilename_;
  QListWidget* table_;
  QPushButton* done_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* duplicate_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* connect_ = nullptr;
  QLabel* footer_ = nullptr;
  ConfigDetailEditor* editor_ = nullptr;
  MorConfigEntryViewController* options_ = nullptr;
  QPushButton* optionsRow_ = nullptr;
  QPushButton* macrosRow_ = nullptr;
  std::vector<std::unique_ptr<ScopedObserver>> observers_;
};

}  // namespace bv
