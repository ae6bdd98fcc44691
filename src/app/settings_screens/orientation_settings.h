// Portrait and landscape settings of a session configuration (MorEmulationMenu): the
// emulation size with the main keyboard shown and hidden, resizing when it hides, the
// keyboard's transparency and its three layouts, for one orientation. The values are
// held in a MorEmulationModel while the screen is open and written back into the
// configuration when it closes; the session editor's save takes them while it shows.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/util/stringdict.h"

class QLabel;
class QPushButton;

namespace bv {

class MorForm;
class MorFormRow;

// A configuration lent to a screen shown over the session editor: the screen reaches it
// only through the lease, which the editor empties as it lets the configuration go (another
// one opened, the list changed under it). A screen that closes afterwards writes nowhere.
using ConfigLease = std::shared_ptr<StringDict*>;

struct MorEmulationModel {
  // The sizes as their fields hold them, typed text and all: what is not a number in its
  // range is the save's to refuse, not the screen's to replace.
  std::string sRows, sCols, fRows, fCols;
  bool xxkbdResize = true;
  double kbdAlpha = 0;  // as shown: 1 - the stored alpha
  bool kbdTransparent = false;
  std::string kbdLayout, kbdExternalLayout, kbdKeypadLayout;
};

// The keys of an orientation and the model read from and written into a configuration.
MorEmulationModel readEmulationModel(const StringDict& d, bool portrait);
void writeEmulationModel(const MorEmulationModel& m, StringDict& d, bool portrait);
// A layout name as shown: without ".P" or ".L".
std::string cleanKeyboardName(const std::string& name);
// The keyboard mode of an "emulate" index: 0 character, 1 3270, 2 5250.
int keyboardModeOfEmulate(int emulate);

class MorEmulationMenu : public QWidget {
  Q_OBJECT

 public:
  // orientation: 1 portrait, 0 landscape; configMode: the session editor's mode.
  MorEmulationMenu(int orientation, int configMode, QWidget* parent = nullptr);
  ~MorEmulationMenu() override;
  void useDictionary(StringDict* d);
  // The editor's configuration, written back while the editor still holds it.
  void useDictionary(ConfigLease lease);
  void syncDictionary();
  // What the screen holds, written into a configuration (the editor's save while it shows).
  void writeInto(StringDict& d) const { writeEmulationModel(model_, d, portrait()); }
  // What the size fields shown hold, by the key each fills (none where no size is shown).
  StringDict numberFields() const;
  // Told numberFields() each time the screen writes into the configuration, so the editor
  // checks what the fields held once the screen has closed.
  std::function<void(const StringDict& numbers)> onWritten;
  MorForm* form() const { return form_; }
  const MorEmulationModel& model() const { return model_; }
  // The keyboard mode of the configuration: 0 character, 1 3270, 2 5250.
  int keyboardMode() const { return mode_ < 0 ? 0 : mode_; }
  // The layout picker of the keyboards (the full name chosen, or nothing); without it
  // the layout rows only show their names.
  std::function<void(MorFormRow* row, int mask, std::function<void(const std::string&)> chosen)> chooseLayout;
  void layoutSelected(MorFormRow* row, const std::string& fullName);
  // Shown with a back button when set.
  void setOnBack(std::function<void()> back);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void build();
  bool portrait() const { return orientation_ == 1; }
  bool showsSizes() const;
  int orientation_;
  int configMode_;
  int mode_ = -1;
  ConfigLease d_;
  MorEmulationModel model_;
  MorForm* form_;
  QPushButton* back_;
  QLabel* problem_;  // what a size field refuses, told as it is typed
};

}  // namespace bv
