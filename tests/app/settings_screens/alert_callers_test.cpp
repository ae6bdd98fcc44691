// Every caller's alert is the one alert: each road to an alert (the key screen's, the
// debug screen's, a one-button alert through the blocking prompt, a failed print job
// with and without a printer, the import's and the connection's questions) shows a
// MorAlertView with its own titles, the cancel button first and the default button
// focused (a question the host raised once the person turns to it with Ctrl+Tab);
// Escape answers with the cancel button and the alert goes. A question whose
// yes destroys or replaces what the person has starts on the answer that keeps it, and
// the focus goes back to where it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/alerts/alert_entry.h"
#include "app/alerts/alert_panel.h"
#include "app/delegate/session_delegate.h"
#include "app/provisioning/remote_config.h"
#include "app/settings_screens/debug_settings.h"
#include "app/settings_screens/key_menu.h"
#include "app/settings_screens/printer_setup.h"
#include "lib/pgl/dialogs.h"
#include "lib/pgl/prompt.h"
#include "platform/forms/forms.h"
#include "platform/qt/run_loop.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/printing/print_service.h"
#include "support/person_steps.h"
#include "support/qt_app.h"
#include "support/tempdir.h"
#include "support/test_mail.h"
#include "support/test_config.h"

namespace bv {
namespace {

class AlertCallers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    setenv("BRISVALE_HOME", home_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    config_ = std::make_unique<test::TestConfig>();
    window_.resize(1024, 768);
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    // A failed check must not leave the test waiting in an alert's loop: whatever is
    // still up after a while is closed.
    failsafe_.schedule(15000, [] {
      ADD_FAILURE() << "an alert was left unanswered";
      for (MorAlertView* alert : MorAlertView::shown()) alert->close();
      while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
  }
  void TearDown() override {
    config_.reset();
    setStandardUserDefaults(nullptr);
  }

  test::TempDir home_;
  MemoryUserDefaults defaults_;
  std::unique_ptr<test::TestConfig> config_;
  QWidget window_;
  OneShotTimer failsafe_;
};

TEST_F(AlertCallers, EveryAlertIsTheOneAlert) {
  MorAlertEntry prompt(&window_);
  setBlockingPrompt(&prompt);
  std::unique_ptr<PrintService> printer = makePrintService();
  std::vector<PrintDecision> decided;
  auto failedJob = [&](bool noPrinter, bool personAsked) {
    PrintDocument job;
    job.name = "Brisvale Print";
    job.personAsked = personAsked;
    printer->jobFailed(job, "The printer is out of paper.", noPrinter,
                              [&](PrintDecision d, const std::string&) { decided.push_back(d); });
  };
  MorKeyMenu keys(config_->model.appTitle(), &window_);
  test::TestMail mail;
  MorDebugMenu debug(config_->features, config_->model.appTitle(), mail, &window_);

  struct Case {
    const char* title;
    std::function<void()> open;  // returns once answered when the alert blocks
    std::vector<std::string> buttons;
    int focused;
    bool waits = false;  // raised by the host: the keys stay where they were until Ctrl+Tab
  } cases[] = {
      // Questions whose yes destroys or replaces: Return keeps.
      {"Delete All Keys", [&] { keys.form()->row("Delete all keys")->tap(); }, {"Cancel", "Delete"}, 0},
      {"Delete Log File", [&] { debug.form()->row("Delete Debug Log")->tap(); }, {"Cancel", "Delete"}, 0},
      {"Configuration Import",
       [] { showPrompt(MorAgreementRequest("The imported file replaces the configurations Alpha. Replace them?")); },
       {"No", "Yes"}, 0},
      {"Unknown server", [] { winshowyesno(nullptr, nullptr, "The host's key is not known."); }, {"No", "Yes"}, 0},
      // Notices: one button that is no cancel.
      {"Passwords Required", [&] { keys.form()->row("Generate key")->tap(); }, {"OK"}, 0},
      {"Cannot Disconnect", [] { showOneButtonAlert("Cannot Disconnect", "Disconnection must be performed by the host.", "OK"); },
       {"OK"}, 0},
      {"Print Failed", [&] { failedJob(false, false); }, {"Discard", "Try Again", "Save as PDF…"}, 1, true},
      {"Save as PDF", [&] { failedJob(true, false); }, {"Cancel", "Save as PDF…"}, 1, true},
      // The person's own screen print: their question takes the keys at once.
      {"Print Failed", [&] { failedJob(false, true); }, {"Discard", "Try Again", "Save as PDF…"}, 1},
      {"Save as PDF", [&] { failedJob(true, true); }, {"Cancel", "Save as PDF…"}, 1},
      {"Printing Stopped", [] { SessionDelegate(nullptr).showAlert("Printing Stopped", "The host sent 3 more.", "OK"); },
       {"OK"}, 0, true},
  };
  QPushButton before("Before", &window_);
  before.show();
  for (const Case& c : cases) {
    before.setFocus();
    bool checked = false;
    auto person = [&] {
      std::vector<MorAlertView*> shown = MorAlertView::shown();
      ASSERT_EQ(shown.size(), 1u) << c.title;
      MorAlertView* alert = shown.back();
      EXPECT_EQ(alert->title(), c.title);
      EXPECT_EQ(alert->buttonTitles(), c.buttons) << c.title;
      EXPECT_EQ(alert->window(), &window_) << c.title << ": covers the window";
      EXPECT_EQ(alert->geometry(), window_.rect()) << c.title;
      if (c.waits) {
        EXPECT_EQ(QApplication::focusWidget(), &before) << c.title << ": took the keys";
        QTest::keyClick(&before, Qt::Key_Tab, Qt::ControlModifier);
      }
      EXPECT_EQ(QApplication::focusWidget(), alert->button(c.focused)) << c.title;
      // A question without the keys is answered by its window's close: never left waiting.
      if (alert->isAncestorOf(QApplication::focusWidget()))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      else
        alert->close();
      checked = true;
    };
    // A blocking alert is answered from inside its loop; a non-blocking one after it shows.
    callAfter(0, [&] {
      if (!checked) person();
    });
    c.open();
    if (!checked) ASSERT_TRUE(runEventsUntil([&] { return checked; }, 5000)) << c.title;
    EXPECT_TRUE(runEventsUntil([] { return MorAlertView::shown().empty(); }, 5000)) << c.title << " stayed up";
    EXPECT_EQ(QApplication::focusWidget(), &before) << c.title << ": the focus came back";
  }
  EXPECT_EQ(decided, std::vector<PrintDecision>(4, PrintDecision::Discard));
  setBlockingPrompt(nullptr);
}


// A print that fails after the person answered the open print question, while a question
// the host raised over it (a connection error) still keeps that question's loop from
// returning, is not settled by that answer: it is asked anew once the error is answered
// (the person's own print, with the keys). Before, it joined the answered question and was
// discarded with the host's job, the person told nothing.
TEST_F(AlertCallers, APrintAfterTheOpenQuestionWasAnsweredIsAskedAnew) {
  MorAlertEntry prompt(&window_);
  setBlockingPrompt(&prompt);
  std::unique_ptr<PrintService> printer = makePrintService();
  std::vector<std::string> decided;
  auto failedJob = [&](const std::string& name, bool personAsked) {
    PrintDocument job;
    job.name = name;
    job.personAsked = personAsked;
    printer->jobFailed(job, "", true, [&decided, name](PrintDecision d, const std::string&) {
      decided.push_back(name + (d == PrintDecision::Discard ? " discarded" : " kept"));
    });
  };
  auto shownTitled = [](const std::string& title) -> MorAlertView* {
    for (MorAlertView* alert : MorAlertView::shown())
      if (alert->title() == title) return alert;
    return nullptr;
  };
  bool askedAnewMeanwhile = true;
  callAfter(0, [&] {
    MorAlertView* hostsQuestion = shownTitled("Save as PDF");
    ASSERT_NE(hostsQuestion, nullptr);
    hostsQuestion->turnTo();
    callAfter(0, [&] {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // the print question's Cancel
      EXPECT_EQ(shownTitled("Save as PDF"), nullptr) << "the answered question stayed up";
      failedJob("Own Print", true);
      askedAnewMeanwhile = shownTitled("Save as PDF") != nullptr;
      MorAlertView* error = shownTitled("Connection Error");
      ASSERT_NE(error, nullptr);
      error->turnTo();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    showOneButtonAlert("Connection Error", "Connection Reset by Peer", "Continue", true);
  });
  failedJob("Host Print", false);
  EXPECT_FALSE(askedAnewMeanwhile) << "a question opened under the connection error";
  EXPECT_EQ(decided, std::vector<std::string>{"Host Print discarded"});
  // Asked in a loop of its own, from the event loop: answered from inside it.
  test::PersonSteps person(10000);
  person.then("the person's print asked about", [&] { return shownTitled("Save as PDF") != nullptr; }, [&] {
    MorAlertView* own = shownTitled("Save as PDF");
    EXPECT_NE(own->message().find("Own Print"), std::string::npos) << own->message();
    EXPECT_TRUE(own->isAncestorOf(QApplication::focusWidget())) << "the person's own question has not the keys";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  EXPECT_TRUE(runEventsUntil([&] { return person.done() && decided.size() == 2; }, 15000));
  EXPECT_EQ(decided, (std::vector<std::string>{"Host Print discarded", "Own Print discarded"}));
  setBlockingPrompt(nullptr);
}

}  // namespace
}  // namespace bv
