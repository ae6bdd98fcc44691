// A person's steps through blocking questions: each step is taken once its condition
// holds, checked from a timer, so it runs inside whatever question is up (a test's own
// code waits under the question's nested loop until it is answered). Should the steps
// not finish by the deadline, the test fails and every alert still up is closed
// (answered as cancelled), so a test never hangs on a question nobody answers.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>

#include "app/alerts/alert_panel.h"

namespace bv::test {

class PersonSteps {
 public:
  explicit PersonSteps(int deadlineMs = 60000) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { step(); });
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, [this] {
      ADD_FAILURE() << "the person's steps did not finish; " << steps_.size() << " left, the next: " << steps_.front().name;
      steps_.clear();
      for (QWidget* w : QApplication::allWidgets())
        if (auto* alert = qobject_cast<MorAlertView*>(w)) alert->close();
    });
    deadline_.start(deadlineMs);
  }
  // Takes `act` once `when` holds, after the steps before it.
  PersonSteps& then(std::string name, std::function<bool()> when, std::function<void()> act) {
    steps_.push_back({std::move(name), std::move(when), std::move(act)});
    if (!poll_.isActive()) poll_.start(5);
    return *this;
  }
  bool done() const { return steps_.empty(); }

  // The alert up with this title (the one shown last when several are), else null.
  static MorAlertView* alert(const std::string& title) {
    const std::vector<MorAlertView*> shown = MorAlertView::shown();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
      if ((*it)->title() == title) return *it;
    return nullptr;
  }
  // Clicks the alert's button of this title, as a person does.
  static void press(const std::string& alertTitle, const std::string& button) {
    MorAlertView* a = alert(alertTitle);
    ASSERT_NE(a, nullptr) << alertTitle << " is not up";
    for (int i = 0; i < a->buttonCount(); ++i)
      if (a->button(i)->text().toStdString() == button) return QTest::mouseClick(a->button(i), Qt::LeftButton);
    ADD_FAILURE() << alertTitle << " has no button " << button;
  }

 private:
  struct Step {
    std::string name;
    std::function<bool()> when;
    std::function<void()> act;
  };
  void step() {
    if (steps_.empty()) {
      poll_.stop();
      deadline_.stop();
      return;
    }
    if (!steps_.front().when()) return;
    Step next = std::move(steps_.front());
    steps_.pop_front();
    // The act may open a question of its own: this timer goes on inside it.
    next.act();
  }
  std::deque<Step> steps_;
  QTimer poll_, deadline_;
};

}  // namespace bv::test
