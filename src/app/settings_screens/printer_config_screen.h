// The printer configuration screen (MorPrintConfigViewController): shows one printer
// configuration at a time, makes new ones, deletes the one shown, and edits its name,
// destination, combining of host print data, page size, e-mail defaults and the form of
// a screen print. The values bound to the rows live in MorPrintConfigUIModel; the shown
// configuration is saved when another is chosen and when the screen goes; a number field
// that does not hold a whole number in its range keeps it from being saved.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "lib/util/stringdict.h"
#include "platform/forms/popover.h"
#include "session/config/features.h"

class QLabel;
class QPushButton;

namespace bv {

class MorForm;
class MorPrintConfigModel;
class MorScreenPresenter;
class MorFormRow;
class MorSimpleSelector;

struct MorPrintConfigUIModel {
  QString printerName;
  QString destinationLabel;
  bool spoolPrintJob = false, spoolPrintKeypress = false, spoolPrintTimeout = false;
  // The number fields as they hold them, typed text and all: what is not a number in its
  // range is the save's to refuse, not the screen's to replace.
  QString spoolPrintTimeoutValue, rows, columns;
  QString emailAddress, emailSubject;
  bool emailText = false, emailAttachment = false;
  QString printScreenTypeLabel;
};

class MorPrintConfigViewController : public QWidget, public MayRefuseToGo {
  Q_OBJECT

 public:
  // The feature switches decide whether the print-screen section is shown; printers: the
  // configurations shown, made and deleted.
  MorPrintConfigViewController(bool phone, const MorFeatureList& features, MorPrintConfigModel& printers,
                               QWidget* parent = nullptr);
  ~MorPrintConfigViewController() override;

  // Shows the configuration (the list's own dictionary, or null for none).
  void configUsingDictionary(StringDict* config);
  // Writes the shown values into the configuration and its file; a number field changed to
  // anything but a whole number in its range writes nothing: the problem line shows why
  // and it is returned.
  std::optional<std::string> syncDictionary();
  // A person closing the screen: it stays, the reason shown, while it could not be saved.
  bool mayGo() override;
  // A value inside the label list sets it; any other changes nothing (traced).
  void setDestination(int value);
  void setPrintScreenType(int value);
  // The title of a new configuration (MorPrintConfigModel::newPrinterName).
  std::string getNewPrinterName();
  void didSelectCell(MorFormRow* row);
  void selectedIndex(int index, const QString& text, MorSimpleSelector* selector);

  MorForm* form() const { return form_; }
  StringDict* printConfig() const { return printConfig_; }
  const MorPrintConfigUIModel& uiModel() const { return ui_; }
  int destination() const { return destination_; }
  int printScreenType() const { return printScreenType_; }
  // The open picker (phone: pushed; tablet: a popup beside its row), null when none.
  MorSimpleSelector* picker() const;
  // Shown with a back button when set.
  void setOnBack(std::function<void()> back);

 signals:
  // A picker to show over this screen (the phone), and taken away; unconnected, the
  // pickers stand in popovers.
  void pushScreen(QWidget* screen);
  void popScreen(QWidget* screen);

 private:
  bool hasScreenStack() const;
  void showPicker(int selectionType, const QString& title, const QStringList& items, int checked, MorFormRow* from);
  void closePicker();
  void showFirst();
  // The first problem of the number fields the person changed (a value the configuration
  // came with is written back as it was read).
  std::optional<std::string> numbersProblem() const;
  void showProblem(const std::string& message);

  bool phone_;
  const MorFeatureList& features_;
  MorPrintConfigModel& printers_;
  int destination_ = 1;
  int selectionType_ = 0;
  StringDict* printConfig_ = nullptr;
  std::string printConfigFile_;  // the shown configuration's file, to find it again after a reload
  int printScreenType_ = 0;
  MorPrintConfigUIModel ui_;
  MorPrintConfigUIModel loaded_;  // as the shown configuration was read
  MorForm* form_;
  QPushButton* back_;
  QLabel* problem_;  // why the configuration is not saved
  MorScreenPresenter* pickers_;  // the open picker, a child
};

// For the session editor and Global Options: the screen made to be pushed with theirs,
// its pickers pushed on their stack (see forwardScreenStack) when they have one.
MorPrintConfigViewController* makePrinterConfigScreen(bool phone, const MorFeatureList& features,
                                                      MorPrintConfigModel& printers);
// The session editor's printer pickers: the titles of the printer configurations, the
// title of the one a file name names ("None" for none), and the choice at an index
// (false beyond the list).
QStringList printerConfigTitles(MorPrintConfigModel& printers);
QString printerConfigTitle(MorPrintConfigModel& printers, const std::string& filename);
bool printerConfigAt(MorPrintConfigModel& printers, int index, QString& title, QString& filename);

}  // namespace bv
