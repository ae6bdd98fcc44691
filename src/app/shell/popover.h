// The tablet's popovers: a frame over the window under a button of the navigation bar,
// holding one screen (the layout picker, the macro screen, the key editor). A person
// closes it by pressing anywhere else in the window (the press goes no further) or with
// Escape, and dismissedByUser is called; closing it in code (dismiss) calls nothing.
// Windows it opens (the key capture screen) leave it open. It deletes itself once closed.
//
// The phone has no popovers: the same screens come as modal screens with a title bar of
// their own (MorModalScreen).
#pragma once

#include <QFrame>
#include <functional>

class QPushButton;

namespace bv {

class MorPopover : public QFrame {
 public:
  MorPopover(QWidget* content, const char* name, QWidget* window);
  ~MorPopover() override;
  QWidget* content() const { return content_; }
  // Shows it under the anchor, its right edge at the anchor's right edge, inside the
  // anchor's window.
  void presentFrom(QWidget* anchor);
  void dismiss();
  std::function<void()> dismissedByUser;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* content_;
  bool dismissing_ = false;
};

// A phone's modal screen: a bar with one button on the left ("Done") over the screen.
class MorModalScreen : public QWidget {
 public:
  MorModalScreen(QWidget* content, const char* name, const char* doneTitle, std::function<void()> done);
  QWidget* content() const { return content_; }
  QPushButton* doneButton() const { return done_; }

 private:
  QWidget* content_;
  QPushButton* done_;
};

}  // namespace bv
