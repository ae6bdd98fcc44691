// The "Macros" screen over the form screens, in two forms.
//
// Session form (with the running session): record a macro (with user name, password and
// secure-text steps typed in secure rows), save or cancel the recording, list the
// macros of the session's type, open one in the detail editor (name, auto-login, run,
// key assignment, and for character-mode macros the steps), delete one.
// Picker form (no session): lists the macros of a type; a tap hands the macro to
// macroSelected and opens nothing.
//
// Each tappable row carries a tag that tells didSelectCell what to do. Secure texts are
// typed in masked rows and go to the secret store only (through the recorder and the
// macro model); the screen forgets them as soon as they are used.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/macros/macro_model.h"
#include "session/runtime/host_trace_replay.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_view.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace bv {

struct app_s;
class MorConfigModel;
class MorKeyboardViewController;
class MorForm;
class MorFormRow;
class MorFormSection;

// Row tags of the screen and its detail editor.
enum MorMacroRowTag : int {
  kMacroTagRun = 1,
  kMacroTagRecord = 2,
  kMacroTagCancelRecording = 3,
  kMacroTagSave = 4,
  kMacroTagEnterPassword = 5,
  kMacroTagEnterUsername = 6,
  kMacroTagSecureDone = 7,
  kMacroTagSecureCancel = 8,
  kMacroTagEnterSecure = 9,
  kMacroTagUsernameDone = 10,
  kMacroTagPasswordDone = 11,
  kMacroTagCancelPlayback = 12,
  kMacroTagDeleteKey = 14,
  kMacroTagAssignKey = 15,
  kMacroTagDumpHostBuffer = 16,
  kMacroTagAddStep = 20,
  kMacroTagFirstReplay = 200,   // host-trace replay rows: 200 + index of the record
  kMacroTagLastReplay = 999,
  kMacroTagFirstMacro = 1000,  // list rows: 1000 + index of the macro
};

class MorMacroViewController : public QWidget {
  Q_OBJECT

 public:
  // macros: the list shown, played and saved. The session form when app is given, else
  // the picker form. keyboards: the session window's, which name the keys and lend the
  // keyboard that captures a macro's key (without them no key is assigned).
  MorMacroViewController(MorMacroModel& macros, app_s* app, MorKeyboardViewController* keyboards, int macroType,
                         QWidget* parent = nullptr);
  ~MorMacroViewController() override;
  // The picker form for the session editor's auto-login row.
  static MorMacroViewController* macroViewControllerWithDelegate(
      MorMacroModel& macros, std::function<void(const MorMacroObject&)> macroSelected, int macroType, int mode, QWidget* parent = nullptr);

  // Rebuilds the sections from the session's macro state (not while saving).
  void refreshCurrent();
  // A tap on a macro of the list: false in the session form (the detail editor opens),
  // true in the picker form after macroSelected.
  bool selectedMacro(const std::shared_ptr<MorMacroObject>& macro);
  void didSelectCell(MorFormRow* row);
  // Deletes the macro (its file and its secure texts) and its row.
  void deleteMacro(const std::shared_ptr<MorMacroObject>& macro);

  // Detail editor.
  void closeDetail(bool done);
  MorForm* detailForm() const;  // null while no detail is open
  MorMacroObject* editedMacro() { return tempMacro_.get(); }
  std::vector<MorMacroAction>& editedSteps() { return tempActionList_; }
  // Step editing: open a step's kind chooser, move, delete.
  void openStep(int index);
  void moveStep(int from, int to);
  void deleteStep(int index);
  // The key the capture keyboard reports (the key-capture delegate's keyDown).
  void keyCaptured(int value, const QString& label);

  bool isPicker() const { return app_ == nullptr; }
  bool recording() const { return recording_; }
  bool playing() const { return playing_; }
  MorForm* form() const { return form_; }
  QString errorText() const;
  void setEditing(bool on);

  // The picker's delegate.
  std::function<void(const MorMacroObject&)> macroSelected;
  // Shows the keyboard that captures the next key (the session screen presents it);
  // without it the key assignment uses the keyboard controller alone.
  std::function<void(QWidget* keyboard)> presentKeyCapture;
  std::function<void()> dismissKeyCapture;

 signals:
  // The macro bound to the key value changed (or was unbound): its keys show it anew (the
  // session's keyboards hear it).
  void macroKeyChanged(int value);

 private:
  class KeyCapture;
  void showState();
  void addRecordSection();
  void addListSection();
  void addEntrySection();
  void addSaveSection();
  void addSecureSection(const QString& prompt, const QString& text, bool masked, int doneTag);
  void replaceLastSections(std::function<void()> build);
  void useSecureText(int tag);
  void recordHashIfDue();
  void openDetail(const std::shared_ptr<MorMacroObject>& macro);
  void buildDetail();
  void buildStepDetail();
  void showPage(QWidget* page, const QString& title, bool detail);
  void setError(const QString& text);
  void assignKey();
  void postLabelChanged(int value);
  // The session's configuration model (app_s.configModel): its current configuration
  // takes the user name, password and auto-login macro; none in the picker form.
  MorConfigModel* configModel() const;

  MorMacroModel& macros_;
  app_s* app_ = nullptr;
  MorKeyboardViewController* keyboards_ = nullptr;
  int macroType_ = kMacroTypeCharacter;
  int mode_ = 0;
  bool recording_ = false, saving_ = false, playing_ = false, autologin_ = false, editing_ = false;
  QString saveName_;
  QString secureText_;
  std::string currentRecording_;
  MorMacroList list_;
  std::shared_ptr<MorMacroObject> currentEdit_;
  std::unique_ptr<MorMacroObject> tempMacro_;
  std::vector<MorMacroAction> tempActionList_;
  int detailStep_ = -1;
  std::unique_ptr<KeyCapture> capture_;

  QLabel* title_ = nullptr;
  QPushButton* left_ = nullptr;
  QPushButton* right_ = nullptr;
  QLabel* error_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  MorForm* form_ = nullptr;
  QPointer<MorForm> detail_;
  QPointer<MorForm> stepDetail_;
  MorHostTraceReplay replay_;  // the debugging aid's records (IBM sessions, its switch on)
};

// The full screen for the model's session (the shell's macro button and the
// configuration list).
QWidget* makeMacroScreen(MorMacroModel& macros, MorKeyboardViewController* keyboards, int macroType,
                         QWidget* parent = nullptr);

// The on-screen keyboards' view of a macro model: labels of keys that carry a macro,
// and playing it in the model's session.
class MorMacroKeys : public MorKeyMacros {
 public:
  explicit MorMacroKeys(MorMacroModel& macros) : macros_(macros) {}
  std::string macroLabelForKeyValue(uint16_t value) override;
  bool playMacroForKeyValue(uint16_t value) override;

 private:
  MorMacroModel& macros_;
};

// At launch: the recorder and player hooks of the model's session, and keys (over the
// same model) as the keyboards' macro keys until MorKeyboard::setKeyMacros(nullptr).
void installMacroModel(MorMacroModel& macros, MorMacroKeys& keys);

}  // namespace bv
