// Work from outside and the blocking alert: what is posted while a question is up waits,
// in order, until the last question (nested ones count) is answered and the code that
// asked it has gone on; a timer keeps running inside the question; a piece that asks a
// question of its own holds the rest back again; a piece whose owner has gone is
// dropped whole; with no question up a piece runs at once; when the person quits with a
// question up, what waits is dropped and never begins; a close the person takes back
// drops nothing and the question it answered is asked again.
#include "app/alerts/outside_work.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <optional>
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

// What waits is told in the question that holds it back, and in every question nested
// in it: the first few by name, then how many more; once they run nothing is told. A
// question that is not an alert of ours (the print dialog, the passcode pad) shows it as
// a note of its own, in its layout or along its bottom edge.
TEST_F(OutsideWork, WhatWaitsIsToldByTheQuestionsThatHoldItBack) {
  const std::string told = "Waiting until this is answered: ";
  QWidget dialog;
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QWidget);
  QWidget pad(&window);
  pad.resize(300, 200);
  auto note = [](QWidget& in) {
    auto* label = in.findChild<QLabel*>("Waiting work");
    return label && label->isVisibleTo(&in) ? label->text().toStdString() : std::string();
  };
  std::optional<OutsideWorkGate::Hold> dialogUp, padUp;
  PersonSteps person;
  person.then("the question up", [] { return PersonSteps::alert("Outer") != nullptr; }, [&] {
    EXPECT_EQ(PersonSteps::alert("Outer")->waitingWork(), "");
    post("the import of A.tpx");
    EXPECT_EQ(PersonSteps::alert("Outer")->waitingWork(), told + "the import of A.tpx.");
    dialogUp.emplace(waitingWorkNoteIn(&dialog));
    padUp.emplace(waitingWorkNoteIn(&pad));
    EXPECT_EQ(note(dialog), told + "the import of A.tpx.") << "a question up already is told at once";
    EXPECT_EQ(dialog.findChild<QLabel*>("Waiting work")->parentWidget(), &dialog);
    EXPECT_EQ(layout->indexOf(dialog.findChild<QLabel*>("Waiting work")), 1) << "under the dialog's controls";
    EXPECT_EQ(pad.findChild<QLabel*>("Waiting work")->geometry().bottom(), pad.height() - 11) << "along its bottom";
    post("the import of B.tpx");
    EXPECT_EQ(PersonSteps::alert("Outer")->waitingWork(), told + "the import of A.tpx and the import of B.tpx.");
    for (const char* more : {"C", "D", "E"}) post(more);
    EXPECT_EQ(PersonSteps::alert("Outer")->waitingWork(),
              told + "the import of A.tpx, the import of B.tpx, C and 2 more.");
    EXPECT_EQ(note(pad), PersonSteps::alert("Outer")->waitingWork());
    callAfter(0, [&] { ask("Inner"); });
  });
  person.then("the nested question up", [] { return PersonSteps::alert("Inner") != nullptr; }, [&] {
    EXPECT_EQ(PersonSteps::alert("Inner")->waitingWork(), PersonSteps::alert("Outer")->waitingWork());
    PersonSteps::press("Inner", "OK");
  });
  person.then("the nested question answered", [] { return PersonSteps::alert("Inner") == nullptr; }, [&] {
    dialogUp.reset();
    padUp.reset();
    EXPECT_EQ(note(pad), "") << "a question gone still says what waits";
    PersonSteps::press("Outer", "OK");
  });
  ask("Outer");
  ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 5; }, 10000));
  EXPECT_TRUE(person.done());
  EXPECT_EQ(note(dialog), "") << "a question gone still says what waited";
}

// A dialog of the toolkit's that a static call opens (the file dialogs) is told too: the
// note goes into the modal dialog up once the event loop turns.
TEST_F(OutsideWork, AToolkitDialogOpenedByAStaticCallSaysWhatWaitsToo) {
  QDialog dialog(&window);
  auto* layout = new QGridLayout(&dialog);
  layout->addWidget(new QWidget, 0, 0);
  layout->addWidget(new QWidget, 0, 1);
  std::string told;
  callAfter(0, [&] {
    {
      const OutsideWorkGate::Hold fileDialog(waitingWorkNoteIn(nullptr));
      post("the import of A.tpx");
      // (A failure still ends the dialog: the test goes on to its end.)
      if (runEventsUntil([&] { return dialog.findChild<QLabel*>("Waiting work") != nullptr; }, 10000)) {
        told = dialog.findChild<QLabel*>("Waiting work")->text().toStdString();
        EXPECT_EQ(layout->itemAtPosition(1, 0)->widget(), dialog.findChild<QLabel*>("Waiting work"));
      }
    }
    dialog.reject();
  });
  dialog.exec();
  EXPECT_EQ(told, "Waiting until this is answered: the import of A.tpx.");
  ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 1; }, 10000));
}

// A piece that waited for a question asks as a host does: its question shows without
// taking the keys from the control that has them (the terminal), whose typing goes on,
// until the person turns to it (Ctrl+Tab); then it holds them. So does one handed in
// while a question was up (posted after its answer), and one asked by work that waited
// behind the passcode pad. A piece that runs at once, with no question up, asks as the
// person's own step: its question takes the keys.
TEST_F(OutsideWork, AQuestionOfWorkThatWaitedWaitsForThePerson) {
  auto* terminal = new QLineEdit(&window);
  terminal->show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  terminal->setFocus();
  ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == terminal; }, 10000));
  struct Asked {
    bool waited = false;
    QWidget* focus = nullptr;
    std::string typed;
  };
  std::vector<Asked> asked;
  // A piece that asks "Import Finished": what it found as its question showed, and what
  // was typed then.
  auto asking = [&] {
    MorAlertView question(&window);
    question.setTitle("Import Finished");
    question.setButtonTitles({"OK"});
    PersonSteps person;
    person.then("the question up", [&] { return question.isVisible(); }, [&] {
      Asked a{question.waitingForPerson(), QApplication::focusWidget(), ""};
      terminal->clear();
      QTest::keyClicks(QApplication::focusWidget(), "ls");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      a.typed = terminal->text().toStdString();
      asked.push_back(a);
      if (question.isVisible()) {
        // The person turns to it and answers.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      }
    });
    question.exec();
  };
  // Behind the person's own question.
  PersonSteps person;
  person.then("the person's question up", [] { return PersonSteps::alert("Own") != nullptr; }, [&] {
    gate().post(&window, "the import of A.tpx", asking);
    PersonSteps::press("Own", "OK");
  });
  ask("Own");
  ASSERT_TRUE(runEventsUntil([&] { return asked.size() == 1; }, 10000));
  ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == terminal; }, 10000));
  // Handed in while a question was up, posted once it was answered; asked within the
  // passcode pad's wait; with nothing up.
  gate().post(&window, "the import of B.tpx", asking, nullptr, true);
  ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == terminal; }, 10000));
  {
    const OutsideWorkGate::AsksUnasked afterThePad;
    asking();
  }
  ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == terminal; }, 10000));
  gate().post(&window, "the import of C.tpx", asking);
  ASSERT_EQ(asked.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(asked[i].waited);
    EXPECT_EQ(asked[i].focus, terminal) << "the question took the keys";
    EXPECT_EQ(asked[i].typed, "ls") << "the typing did not go on to the terminal";
  }
  EXPECT_FALSE(asked[3].waited) << "the question of work that ran at once waits";
  EXPECT_NE(asked[3].focus, terminal);
  EXPECT_EQ(asked[3].typed, "");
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
