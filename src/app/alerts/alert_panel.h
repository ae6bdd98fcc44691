// The non-blocking alert panel: a dark box over a dimmed window whose title, message
// and body (a message, a progress bar or a text field) its owner changes while it stays
// up. A button press does not close it: the owner hears the index (0 cancel, 1 OK) and
// decides what comes next or dismisses it. Shown, it takes the keyboard focus (the
// field, else a button; Return presses the focused button) and gives it back when it
// goes; Escape is the cancel button.
#pragma once

#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace bv {

// The panel's arithmetic, in points.
struct AlertPanelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const AlertPanelRect&) const = default;
};
enum class AlertPanelBody { Message, Progress, Entry };
constexpr int kAlertPanelWidth = 312;
constexpr int kAlertPanelTextWidth = 292;  // labels are measured within this width
int alertPanelHeight(AlertPanelBody body, int titleHeight, int messageHeight);
// The box in a window: centred across, its top at 300 on a tablet and 100 on a phone.
AlertPanelRect alertPanelBox(int windowWidth, int boxHeight, bool tablet);
// The cancel and OK buttons in the box; with one button the cancel button spans both.
void alertPanelButtons(int boxWidth, int boxHeight, bool twoButtons, AlertPanelRect& cancel, AlertPanelRect& ok);

class MorAlertView : public QWidget {
  Q_OBJECT

 public:
  // Covers the window (the parent) while shown.
  explicit MorAlertView(QWidget* window, bool tablet = true);
  ~MorAlertView() override;

  void setTitle(const std::string& title);
  void setMessage(const std::string& message);
  std::string title() const;
  std::string message() const;
  void setCancelButtonTitle(const std::string& title);
  void setOkButtonTitle(const std::string& title);
  std::string cancelButtonTitle() const;
  std::string okButtonTitle() const;
  void showOneButton();
  void showTwoButtons();
  void showMessage();
  void showProgress();
  void showEntryProtected(bool masked);
  void show();
  void dismiss();
  QProgressBar* progressView() const { return progress_; }
  QLineEdit* textField() const { return field_; }
  QWidget* box() const { return box_; }
  // The owner's answer to a button press (alertViewButtonPressed:); none: nothing happens.
  std::function<void(int index)> buttonPressed;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The focus to the field or a shown button, unless it is inside already.
  void takeFocus();
  void buttonCallbackWithIndex(int index);
  void resizeForChildren();
  void layoutBox();

  bool tablet_;
  AlertPanelBody body_ = AlertPanelBody::Message;
  bool twoButtons_ = true;
  QWidget* box_;
  QLabel* title_;
  QLabel* message_;
  QPushButton* cancel_;
  QPushButton* ok_;
  QProgressBar* progress_;
  QLineEdit* field_;
  QPointer<QWidget> focusBefore_;  // given back when the panel goes
};

}  // namespace bv
