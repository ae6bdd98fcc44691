// The title bar of browser mode: back, forward, "Config" and the address field with its
// clear button. Every control is named for a screen reader and reached by the keyboard:
// Ctrl+Tab (Ctrl+Shift+Tab) leads from the page into the bar (bringing a hidden bar
// back), Tab walks the bar and its end leads back into the page; Alt+Left and Alt+Right
// go back and forward from the page and the bar alike.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLineEdit;
class QToolButton;

namespace bv {

class MorBrowserToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit MorBrowserToolbar(QWidget* parent);

  QLineEdit* urlField() const { return urlField_; }
  // The page's widget, which Tab at the bar's end leads to and from which Ctrl+Tab and
  // the history keys come (the web view while browser mode shows one).
  void setPage(QWidget* page);
  // The address field is being edited (it has the keyboard focus).
  bool editingAddress() const;
  // Text typed on the on-screen keyboard while the address is edited: Return or a line
  // feed ends the editing as the field's Return does, a backspace deletes, anything else
  // replaces the selection.
  void typeIntoAddress(const std::u16string& text);
  // The address field's clear button (the style's icon), shown once the bar is.
  void enableClearButton();
  // The controls in the order the keyboard walks them.
  std::vector<QWidget*> controls() const;

 signals:
  // Back and forward by their buttons or Alt+Left and Alt+Right.
  void backTapped();
  void forwardTapped();
  void configTapped();
  // Return in the address field.
  void addressEntered();
  // Ctrl+Tab or Ctrl+Shift+Tab from the page, before the bar's control takes the focus:
  // a hidden bar must be shown first.
  void barWanted();

 protected:
  bool focusNextPrevChild(bool next) override;

 private:
  void focusControl(bool first);
  // Alt+Left and Alt+Right on that widget and its children.
  void historyKeys(QWidget* on);
  QLineEdit* urlField_ = nullptr;
  std::vector<QWidget*> buttons_;
  QWidget* page_ = nullptr;
};

}  // namespace bv
