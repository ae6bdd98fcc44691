// The tablet's popovers: a frame that pops up under a button of the navigation bar and
// holds one screen (the layout picker, the macro screen, the key editor). A person
// closes it by clicking outside it or with Escape, and dismissedByUser is called; closing
// it in code (dismiss) calls nothing. It deletes itself once closed.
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
  QWidget* content() const { return content_; }
  // Shows it under the anchor, its right edge at the anchor's right edge, inside the
  // anchor's window.
  void presentFrom(QWidget* anchor);
  void dismiss();
  std::function<void()> dismissedByUser;

 protected:
  void closeEvent(QCloseEvent* event) override;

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
