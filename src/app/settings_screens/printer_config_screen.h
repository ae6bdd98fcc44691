// The printer configuration screen (MorPrintConfigViewController): shows one printer
// configuration at a time, makes new ones, deletes the one shown, and edits its name,
// destination, combining of host print data, page size, e-mail defaults and the form of
// a screen print. The values bound to the rows live in MorPrintConfigUIModel; the shown
// configuration is saved when another is chosen and when the screen goes.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "lib/util/stringdict.h"
#include "session/config/features.h"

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
  int spoolPrintTimeoutValue = 0, rows = 0, columns = 0;
  QString emailAddress, emailSubject;
  bool emailText = false, emailAttachment = false;
  QString printScreenTypeLabel;
};

class MorPrintConfigViewController : public QWidget {
  Q_OBJECT

 public:
  // The feature switches decide whether the print-screen section is shown; printers: the
  // configurations shown, made and deleted.
  MorPrintConfigViewController(bool phone, const MorFeatureList& features, MorPrintConfigModel& printers,
                               QWidget* parent = nullptr);
  ~MorPrintConfigViewController() override;

  // Shows the configuration (the list's own dictionary, or null for none).
  void configUsingDictionary(StringDict* config);
  // Writes the shown values into the configuration and its file.
  void syncDictionary();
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

  bool phone_;
  const MorFeatureList& features_;
  MorPrintConfigModel& printers_;
  int destination_ = 1;
  int selectionType_ = 0;
  StringDict* printConfig_ = nullptr;
  std::string printConfigFile_;  // the shown configuration's file, to find it again after a reload
  int printScreenType_ = 0;
  MorPrintConfigUIModel ui_;
  MorForm* form_;
  QPushButton* back_;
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
