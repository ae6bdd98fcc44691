// The session editor: one session configuration as a form, in one of five modes chosen
// from the configuration (character terminal, IBM 5250, IBM 3270, web browser, or the
// choice of kind for a new configuration). Loading copies the configuration's values
// into the editor's properties, to which the rows are bound; saving checks them and
// writes them back into the same configuration, or refuses with a message and leaves it
// as it was. The pickers' choices go into the configuration when they are made.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lib/util/stringdict.h"

class QLabel;
class QPushButton;

namespace bv {

class MorForm;
class MorFormRow;
class MorConfigModel;
class MorMacroModel;
class MorPrintConfigModel;
class MorScreenPresenter;
class MorEmulationMenu;
class MorEmulationViewController;
class MorSimpleSelector;

class MorConfigDetailViewController : public QWidget {
  Q_OBJECT

 public:
  enum Mode { kModeNone = 0, kModeTE = 2000, kMode5250 = 2001, kMode3270 = 2002, kModeBrowser = 2003, kModeAsk = 2004 };

  // phone: pickers are pushed over the editor and the back button leads to the list;
  // tablet: the back button leads to the screen under the editor (Global Options).
  // The configurations, options and switches are the configuration model's; printers:
  // the printer configurations the print rows choose from; macros: where the auto-login
  // macro's title is found.
  MorConfigDetailViewController(MorConfigModel& config, MorPrintConfigModel& printers, MorMacroModel& macros,
                                bool phone, QWidget* parent = nullptr);
  ~MorConfigDetailViewController() override;

  // The screens shown over the editor close first; what they hold of the configuration
  // they showed is let go before they close, so they write nothing into it (the list may
  // have freed or moved it). Whoever still wants their values closes them first (closePages).
  void useDictionary(StringDict* configuration);
  // Closes whatever is shown over the editor; the screens write back into the
  // configuration as they close.
  void closePages();
  // Writes the properties, and what the page shown over the editor holds, into the
  // configuration; the message of the first bad value instead (the configuration is then
  // left as it was). Every save of the open configuration comes here, whatever page shows.
  std::optional<std::string> syncDictionary();
  void mergeDefaultTEDictionaryForMode(int mode);
  void setupEmulation();

  int configMode() const { return configMode_; }
  MorForm* form() const { return form_; }
  QPushButton* connectButton() const { return connect_; }
  QPushButton* backButton() const { return back_; }
  QLabel* problemLabel() const { return problem_; }
  void setConnectedTitle(bool connectedToThis);
  // The property a row is bound to (tests).
  QString property(const std::string& name) const;

  // The layout picker of the portrait and landscape settings (the screen, its tapped layout
  // row, the picker's mask, and where the chosen full name goes); without it the layout
  // rows only show their names.
  std::function<void(MorEmulationMenu* menu, MorFormRow* row, int mask, std::function<void(const std::string&)> chosen)>
      chooseLayout;
  // The macro picker of the "Auto Login Macro" row: the macros of a type (1 character
  // mode, 0 IBM) for a mode (0 character, 1 3270, 2 5250), and where the chosen macro's
  // file name and title go. Without it a tap on the row does nothing.
  std::function<QWidget*(int macroType, int mode, std::function<void(const std::string& file, const std::string& title)>)>
      chooseMacro;
  // The file name of the connected configuration, if any.
  std::function<std::optional<std::string>()> connectedTo;

  // The tap dispatch and the pickers' answers.
  void didSelectCell(MorFormRow* row);
  void selectedIndex(int index, const QString& text, MorSimpleSelector* selector);
  void emulationSelected(int number);
  void colorSelected(int paletteNumber);
  void macroSelected(const std::string& file, const std::string& title);
  QWidget* shownPicker() const;

 signals:
  // A screen to show over the editor (the phone, and what has no row to stand beside),
  // and taken away; unconnected, screens stand beside the editor in popovers.
  void pushScreen(QWidget* screen);
  void popScreen(QWidget* screen);

 private:
  bool hasScreenStack() const;
  // The problem line shows why the configuration is not saved (or a value refused).
  void showProblem(const QString& message);
  MorConfigModel& model() const { return config_; }
  // The switch at an index (31: the magnetic-stripe reader's, which has no name).
  bool featureOn(int feature) const;
  void buildMode(Mode mode);
  void focusFirstField();
  // The screens shown over the editor reach the configuration no more.
  void endLease();
  void buildCommonSection();
  void buildAskMode();
  void buildBrowserMode();
  void buildEmulationMode();
  void buildGlobalSection();
  void useDictionaryForBrowserMode();
  void useDictionaryForEmulationMode();
  void setProtocol(int protocol);
  void syncDictionaryForTEMode(StringDict& d);
  // Puts into d what the page shown over the editor holds and has not written yet, and into
  // numbers what its number fields hold, by the key each fills.
  void takeShownPage(StringDict& d, StringDict& numbers) const;
  // Writes a changed password to the secret store under handle (a new one when empty,
  // then set); the reason instead when the store refuses it.
  std::optional<std::string> storeChangedPassword(std::string& handle);
  void reloadColorCells();
  bool ibm() const;
  int colorMode() const;
  MorEmulationViewController* emulationController();
  void show(QWidget* picker, MorFormRow* from);
  void dismissPicker();
  // A row bound to a property.
  MorFormRow* bound(void* section, int kind, const QString& title, const std::string& property);

  MorConfigModel& config_;
  MorPrintConfigModel& printers_;
  MorMacroModel& macros_;
  bool phone_;
  StringDict* d_ = nullptr;
  // What the screens shown over the editor reach the configuration through (see ConfigLease).
  std::shared_ptr<StringDict*> lease_;
  // What the number fields of the pages closed over this configuration last held, by key.
  StringDict pageNumbers_;
  Mode configMode_ = kModeNone;
  std::map<std::string, QString> props_;
  QString shownPassword_;  // the stored password as the editor showed it, until it is saved
  MorForm* form_;
  QPushButton* connect_;
  QPushButton* back_ = nullptr;
  QLabel* title_;
  QLabel* problem_;
  MorFormRow* protocolRow_ = nullptr;
  MorFormRow* colorWaiting_ = nullptr;
  std::vector<MorFormRow*> colorCells_;
  MorEmulationViewController* emulationController_ = nullptr;
  MorScreenPresenter* shown_;  // the picker shown from a row, a child
};

}  // namespace bv
