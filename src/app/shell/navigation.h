// The navigation containers: the window's root (MorTopViewController), which holds the
// session screen and the configuration screens, follows the window's shape as its
// orientation (wider than tall: landscape) under the rotation lock, and presents modal
// screens over the whole window; the two panes of the configuration screens
// (MorSplitViewController) with the detail pane's stack (MorDetailViewController); and
// the buttons of the tablet's disconnect confirmation (MorDiscConfirmViewController).
#pragma once

#include <QStackedWidget>

class QLabel;
class QPushButton;
#include <QWidget>
#include <functional>
#include <memory>

#include "app/shell/rules/shell_rules.h"
#include "platform/notify/notifications.h"

namespace bv {

class MorConfigModel;

class MorTopViewController : public QWidget {
  Q_OBJECT

 public:
  // The rotation lock is the configuration model's.
  explicit MorTopViewController(MorConfigModel& config, QWidget* parent = nullptr);
  ~MorTopViewController() override;


  void loadLockedOrientation();
  RotationLockState& lock() { return lock_; }
  bool inRotation() const { return inRotation_; }
  int orientation() const { return orientation_; }

  // A modal screen over the whole window (it covers the root until dismissed).
  void presentModal(QWidget* screen);
  QWidget* presented() const { return presented_; }
  void dismissModal();

 signals:
  // The root turned to the orientation (1, 2 portrait, 3, 4 landscape) under the lock.
  void rotated(int orientation);
  // A modal screen went.
  void modalDismissed();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  MorConfigModel& config_;
  RotationLockState lock_;
  bool inRotation_ = false;
  bool inDismiss_ = false;
  int orientation_ = 1;
  QWidget* presented_ = nullptr;
  std::unique_ptr<ScopedObserver> lockObserver_;
};

// The detail pane's navigation stack; its root is an empty page until a screen takes
// its place (the tablet's Global Options).
class MorDetailViewController : public QStackedWidget {
  Q_OBJECT

 public:
  explicit MorDetailViewController(QWidget* parent = nullptr);
  void setRoot(QWidget* root);
  void push(QWidget* screen);
  void popToRoot();
  QWidget* top() const { return currentWidget(); }
};

// The list and the detail pane side by side where both fit; on the phone, and on a
// tablet window too narrow for both, one pane at a time: the list, with a way to the
// detail pane's root (Global Options), or the detail pane with a way back to the list.
class MorSplitViewController : public QWidget {
  Q_OBJECT

 public:
  // The list's width beside the detail pane, and the narrowest window that shows both.
  static constexpr int kMasterWidth = 320;
  static constexpr int kTwoPanesWidth = 2 * kMasterWidth + 1;

  MorSplitViewController(QWidget* master, MorDetailViewController* detail, bool phone, QWidget* parent = nullptr);
  QWidget* master() const { return master_; }
  MorDetailViewController* detail() const { return detail_; }
  // Phone, or one pane at a time: the detail pane covers the list while it shows a screen.
  void showDetail(bool shown);
  bool detailShown() const { return detailShown_; }
  // Where the keys go as the configuration screens show: the list's home while the list
  // shows, else the first control of the page the detail pane shows over it.
  QWidget* focusHome(QWidget* listHome) const;
  bool onePane() const { return !phone_ && width() < kTwoPanesWidth; }

 signals:
  // One pane at a time: the person asked for the detail pane's root from the list.
  void rootWanted();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layOut();
  QWidget* master_;
  MorDetailViewController* detail_;
  bool phone_;
  bool detailShown_ = false;
  QPushButton* back_ = nullptr;   // one pane: over the detail pane, back to the list
  QPushButton* toRoot_ = nullptr; // one pane: under the list, to the detail pane's root
};

// The disconnect confirmation's two buttons (the session bar shows them in a popover under
// the Connect button).
class MorDiscConfirmViewController : public QWidget {
  Q_OBJECT

 public:
  // message: said above the buttons (what a quit keeps); none when empty.
  explicit MorDiscConfirmViewController(bool phone, const QString& message = {}, QWidget* parent = nullptr);
  // What waits for the answer (work from outside the question holds back), said under the
  // buttons; none when empty.
  void setWaitingWork(const QString& told);

 signals:
  void disconnectConfirmed();
  void cancelled();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void layOut();
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* work_ = nullptr;
  bool phone_ = false;
};

}  // namespace bv
