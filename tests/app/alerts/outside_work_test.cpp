// Work from outside and the blocking alert: what is posted while a question is up waits,
// in order, until the last question (nested ones count) is answered and the code that
// asked it has gone on; a timer keeps running inside the question; a piece that asks a
// question of its own holds the rest back again; a piece whose owner has gone is
// dropped whole; with no question up a piece runs at once; when the person quits with a
// question up, what waits is dropped and never begins; a close the person takes back
// drops nothing and the question it answered is asked again.
#include "app/alerts/outside_work.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "app/alerts/alert_panel.h"
#include "platform/qt/run_loop.h"
#include "support/person_steps.h"
#include "support/qt_app.h"

namespace bv {
namespace {

using test::PersonSteps;

// Once the event loop runs: a piece of work from outside that asks "Replace it?" over the
// window and notes its answer in ran.
void postAsking(OutsideWorkGate& gate, QWidget& window, std::string& ran) {
  callAfter(0, [&gate, &window, &ran] {
    gate.post(&window, "asks", [&window, &ran] {
      MorAlertView question(&window);
      question.setTitle("Replace it?");
      question.setButtonTitles({"No", "Yes"});
      ran += " answered " + std::to_string(question.exec());
    });
  });
}

class OutsideWork : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    window.resize(1024, 768);
    window.show();
  }
  void TearDown() override { EXPECT_TRUE(gate().waiting().empty()); }
  static OutsideWorkGate& gate() { return OutsideWorkGate::shared(); }
  // A blocking question over the window: its answer.
  int ask(const std::string& title) {
    MorAlertView question(&window);
    question.setTitle(title);
    question.setButtonTitles({"OK"});
    return question.exec();
  }
  // Posts a piece that notes its name when it runs.
  void post(const std::string& name, QObject* owner = nullptr) {
    gate().post(owner ? owner : &window, name, [this, name] { ran.push_back(name); });
  }

  QWidget window;
  std::vector<std::string> ran;
};

TEST_F(OutsideWork, WithNoQuestionUpAPieceRunsAtOnce) {
  post("handed in");
  EXPECT_EQ(ran, std::vector<std::string>{"handed in"});
}

// Three pieces posted inside a question, one inside a question nested in it: none runs
// until the outer one is answered and the code after it has run, then all in the order
// they came. A timer fired inside meanwhile.
TEST_F(OutsideWork, PiecesPostedInsideQuestionsWaitForTheLastAnswerThenRunInOrder) {
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(1);
  std::vector<std::string> seenInside;
  PersonSteps person;
  person.then("first question up", [] { return PersonSteps::alert("Outer") != nullptr; }, [&] {
    post("one");
    post("two");
    // A question inside the question, asked from the event loop as a timer would.
    callAfter(0, [&] {
      ask("Inner");
      ran.push_back("after inner");
    });
  });
  person.then("nested question up", [] { return PersonSteps::alert("Inner") != nullptr; }, [&] {
    post("three");
    PersonSteps::press("Inner", "OK");
  });
  person.then("inner answered", [&] { return !ran.empty(); }, [&] {
    seenInside = ran;
    EXPECT_EQ(gate().waiting(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_GT(ticks, 0) << "timers run inside a question";
    PersonSteps::press("Outer", "OK");
  });
  ask("Outer");
  ran.push_back("after outer");
  EXPECT_EQ(seenInside, std::vector<std::string>{"after inner"}) << "nothing ran inside the outer question";
  ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 5; }, 10000));
  EXPECT_EQ(ran, (std::vector<std::string>{"after inner", "after outer", "one", "two", "three"}));
  EXPECT_TRUE(person.done());
}

// The first piece asks a question: the second waits for its answer, and a piece posted
// while it is up comes after the second.
TEST_F(OutsideWork, APieceThatAsksHoldsTheRestBackAgain) {
  PersonSteps person;
  person.then("the question up", [] { return PersonSteps::alert("Outer") != nullptr; }, [&] {
    gate().post(&window, "asks", [this] {
      ran.push_back("asks");
      ask("Replace it?");
      ran.push_back("asked");
    });
    post("second");
    PersonSteps::press("Outer", "OK");
  });
  person.then("the piece's question up", [] { return PersonSteps::alert("Replace it?") != nullptr; }, [&] {
    EXPECT_EQ(ran, std::vector<std::string>{"asks"});
    post("third");
    PersonSteps::press("Replace it?", "OK");
  });
  ask("Outer");
  ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 4; }, 10000));
  EXPECT_EQ(ran, (std::vector<std::string>{"asks", "asked", "second", "third"}));
  EXPECT_TRUE(person.done());
}

// The owner of a waiting piece goes (the application ends under the question): the
// piece never begins, and the others still run.
TEST_F(OutsideWork, APieceWhoseOwnerWentIsDroppedWhole) {
  auto owner = std::make_unique<QObject>();
  PersonSteps person;
  person.then("the question up", [] { return PersonSteps::alert("Outer") != nullptr; }, [&] {
    post("orphan", owner.get());
    post("kept");
    owner.reset();
    PersonSteps::press("Outer", "OK");
  });
  ask("Outer");
  ASSERT_TRUE(runEventsUntil([&] { return !ran.empty(); }, 10000));
  runEventsUntil([] { return false; }, 50);
  EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

// The person asks to quit while a piece's question is up and two pieces wait: the close
// answers the question with its cancel button, then the person stays. The close took
// nothing: the piece's question is asked again (the piece never saw the close's answer),
// and once it is answered the two that waited run, in order. A question that is no
// piece's (the person's own, a session's) keeps the close's answer.
TEST_F(OutsideWork, ACloseThePersonTakesBackDropsNothingAndAsksAgain) {
  std::vector<int> answers;
  int ownAnswer = -1;
  PersonSteps person;
  person.then("the piece's question is up", [] { return PersonSteps::alert("Replace it?") != nullptr; }, [&] {
    post("one");
    post("two");
    // The window's close: it answers the questions up with their cancel buttons.
    gate().quitAsked();
    PersonSteps::alert("Replace it?")->close();
  });
  person.then("the close answered it", [] { return PersonSteps::alert("Replace it?") == nullptr; }, [&] {
    // The close asks the person whether to go; meanwhile nothing that waits begins, and a
    // question of the person's own is answered by the close as it stands.
    callAfter(0, [&] { PersonSteps::alert("Own")->close(); });
    ownAnswer = ask("Own");
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(gate().waiting(), (std::vector<std::string>{"one", "two"}));
    gate().quitCancelled();  // the person stays
  });
  person.then("the question asked again", [] { return PersonSteps::alert("Replace it?") != nullptr; }, [&] {
    EXPECT_TRUE(ran.empty()) << "nothing that waited begins before it is answered";
    PersonSteps::press("Replace it?", "Yes");
  });
  gate().post(&window, "asks", [this, &answers] {
    MorAlertView question(&window);
    question.setTitle("Replace it?");
    question.setButtonTitles({"No", "Yes"});
    answers.push_back(question.exec());
    ran.push_back("asks");
  });
  ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 3; }, 20000)) << ran.size();
  EXPECT_EQ(answers, std::vector<int>{1}) << "the piece sees the person's answer only";
  EXPECT_EQ(ownAnswer, 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"asks", "one", "two"}));
  EXPECT_FALSE(gate().closeAsked());
  EXPECT_TRUE(person.done());
}

// In a process of its own (the program ends there): a piece asks "Replace it?"; while it
// is up a piece "one" is posted and the person closes the window, which puts the question
// aside, then confirms the close, and the window closes. `after` is what the asking piece
// does once its question has returned. Prints what ran and how much waits at the end.
void closeGoesThroughOverAQuestion(const std::function<void(QWidget& window, std::string& ran)>& after) {
  test::ensureQtApplication();
  OutsideWorkGate& gate = OutsideWorkGate::shared();
  QWidget window;
  window.resize(640, 480);
  window.show();
  std::string ran;
  PersonSteps person(15000);  // a question that waits for nobody is answered by then
  person
      .then("the piece's question is up", [] { return PersonSteps::alert("Replace it?") != nullptr; },
            [&] {
              gate.post(&window, "one", [&] { ran += " one"; },
                        [&](const std::string& why) { ran += " dropped one (" + why + ")"; });
              gate.quitAsked();
              PersonSteps::alert("Replace it?")->close();
            })
      .then("the close put it aside", [] { return PersonSteps::alert("Replace it?") == nullptr; },
            [&] {
              gate.quitConfirmed();
              window.close();
            });
  callAfter(0, [&] {
    gate.post(&window, "asks", [&] {
      MorAlertView question(&window);
      question.setTitle("Replace it?");
      question.setButtonTitles({"No", "Yes"});
      ran += " answered " + std::to_string(question.exec());
      if (after) after(window, ran);
    });
  });
  QApplication::exec();
  fprintf(stderr, "ran:%s; waiting at the end: %zu\n", ran.c_str(), gate.waiting().size());
  fflush(stderr);
  _exit(0);
}

// The close goes through this time: the piece's question keeps the close's answer (its
// cancel button), and what waits is dropped, told why, and never begins.
TEST(OutsideWorkAtTheEnd, AConfirmedCloseDropsWhatWaitsAndTheQuestionKeepsItsCancel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(closeGoesThroughOverAQuestion(nullptr), ::testing::ExitedWithCode(0),
              "ran: dropped one \\(the person asked to quit\\) answered 0; waiting at the end: 0");
}

// Once a close has gone through, the program ends whatever the piece that asked does
// next: a further question is not asked (its cancel answer at once, never shown), and a
// nested event loop entered after the end (a dialog's own) returns at once instead of
// holding the program. Before, the further question showed over the closed window and
// the program's end was lost in its loop.
TEST(OutsideWorkAtTheEnd, AfterAConfirmedCloseNothingMoreIsAskedAndTheProgramEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto askMore = [](QWidget& window, std::string& ran) {
    MorAlertView finished(&window);
    finished.setTitle("Import Finished");
    finished.setButtonTitles({"OK"});
    ran += ", asked " + std::to_string(finished.exec());
    // A dialog's own loop; should it run, it ends the program itself.
    QEventLoop dialog;
    QTimer ends;
    QObject::connect(&ends, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    ends.start(0);
    ran += ", loop " + std::to_string(dialog.exec());
  };
  EXPECT_EXIT(closeGoesThroughOverAQuestion(askMore), ::testing::ExitedWithCode(0),
              "ran: dropped one \\(the person asked to quit\\) answered 0, asked 0, loop -1; waiting at the end: 0");
}

// The person closes the last window while a piece's question is up and two more pieces
// wait: the program's end answers the question (as cancelled) and the piece that asked
// goes on, but the two waiting are dropped the moment the window closes and never begin.
// The program's event loop really ends here, so the case runs in a process of its own.
TEST(OutsideWorkAtTheEnd, ClosingTheLastWindowDropsWhatWaitsAtAQuestion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto quitWithWorkWaiting = [] {
    test::ensureQtApplication();
    OutsideWorkGate& gate = OutsideWorkGate::shared();
    QWidget window;
    window.resize(640, 480);
    window.show();
    std::string ran, waitingAtTheClose = "-";
    PersonSteps person;
    person.then("the piece's question is up", [] { return PersonSteps::alert("Replace it?") != nullptr; }, [&] {
      gate.post(&window, "one", [&] { ran += " one"; });
      gate.post(&window, "two", [&] { ran += " two"; });
      window.close();
      waitingAtTheClose = std::to_string(gate.waiting().size());
    });
    postAsking(gate, window, ran);
    QApplication::exec();
    fprintf(stderr, "ran:%s; waiting at the close: %s; waiting at the end: %zu\n", ran.c_str(),
            waitingAtTheClose.c_str(), gate.waiting().size());
    fflush(stderr);
    _exit(0);
  };
  EXPECT_EXIT(quitWithWorkWaiting(), ::testing::ExitedWithCode(0),
              "ran: answered 0; waiting at the close: 0; waiting at the end: 0");
}

}  // namespace
}  // namespace bv
