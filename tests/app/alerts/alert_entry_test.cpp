// The blocking prompt as a modal alert: answers by button, Return and closing; a
// password field that never echoes; timers and the socket served while it waits; a
// prompt inside a prompt.
#include "app/alerts/alert_entry.h"
#include "app/alerts/alert_panel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "lib/pgl/dialogs.h"
#include "platform/qt/run_loop.h"
#include "support/qt_app.h"

namespace bv {
namespace {

class AlertEntry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureQtApplication();
  }
  // The prompt on screen with the title, or the last one shown when none is given.
  static MorAlertView* dialog(const QString& title = QString()) {
    const std::vector<MorAlertView*> alerts = MorAlertView::shown();
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it)
      if (title.isEmpty() || (*it)->title() == title.toStdString()) return *it;
    return nullptr;
  }
  template <typename T>
  static T* control(const QString& name, const QString& title = QString()) {
    MorAlertView* d = dialog(title);
    if (!d) return nullptr;
    for (T* c : d->findChildren<T*>())
      if (c->accessibleName() == name && c->isVisibleTo(d)) return c;
    return nullptr;
  }
  // A failed check inside a prompt's loop must not leave the test waiting: whatever is
  // still up after a while is closed (answered as cancelled).
  void SetUp() override {
    failsafe.schedule(15000, [] {
      ADD_FAILURE() << "a prompt was left unanswered";
      for (MorAlertView* alert : MorAlertView::shown()) alert->close();
    });
  }
  OneShotTimer failsafe;

  // Runs the person's part once the prompt is up, then shows it.
  PromptResult ask(const PromptRequest& request, std::function<void()> person) {
    callAfter(0, [person] {
      ASSERT_TRUE(runEventsUntil([] { return dialog() != nullptr; }, 5000));
      person();
    });
    return prompt.show(request);
  }
  static PromptRequest entry(bool password = false) {
    PromptRequest r;
    r.title = password ? "Password" : "User name";
    r.message = std::string(18, ' ');
    r.isPassword = password;
    return r;
  }
  // A question answered by buttons alone ("" for no OK button).
  static PromptRequest buttons(const std::string& title, const std::string& message, const std::string& cancel,
                               const std::string& ok) {
    PromptRequest r;
    r.title = title;
    r.message = message;
    r.useTextField = false;
    r.cancelTitle = cancel;
    r.okTitle = ok;
    return r;
  }

  MorAlertEntry prompt;
};

TEST_F(AlertEntry, AnswersFollowTheButtonReturnAndClose) {
  struct Case {
    const char* name;
    std::function<void()> person;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"OK with text", [] { QTest::keyClicks(control<QLineEdit>("Entry"), "guest"); control<QPushButton>("OK")->click(); }, 1, "guest"},
      {"Cancel after typing", [] { QTest::keyClicks(control<QLineEdit>("Entry"), "guest"); control<QPushButton>("Cancel")->click(); }, 0, ""},
      {"Return in the field", [] { QTest::keyClicks(control<QLineEdit>("Entry"), "ops"); QTest::keyClick(control<QLineEdit>("Entry"), Qt::Key_Return); }, 1, "ops"},
      {"OK on an empty field", [] { control<QPushButton>("OK")->click(); }, 1, ""},
      {"window closed", [] { dialog()->close(); }, 0, ""},
  };
  for (const Case& c : cases) {
    PromptResult r = ask(entry(), c.person);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(prompt.showing(), 0) << c.name;
  }
}

TEST_F(AlertEntry, PasswordFieldNeverEchoes) {
  PromptResult r = ask(entry(true), [] {
    QLineEdit* field = control<QLineEdit>("Password");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog()->focusWidget(), field) << "the field takes the keys";
    QTest::keyClicks(field, "s3cret");
    EXPECT_EQ(field->displayText().indexOf("s3cret"), -1);
    QDir().mkpath(BV_PICTURES_DIR);
    dialog()->grab().save(QString(BV_PICTURES_DIR) + "/alert-password.png");  // for a person to look at
    control<QPushButton>("OK")->click();
  });
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.text, "s3cret");
}

// The switch's answer is taken with the field's; without a field it keeps its value.
TEST_F(AlertEntry, SwitchAnswers) {
  PromptRequest withField = entry(true);
  withField.useToggle = true;
  withField.toggleMsg = "Save Password";
  PromptResult r = ask(withField, [] {
    control<QCheckBox>("Save Password")->setChecked(true);
    control<QPushButton>("OK")->click();
  });
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(r.useToggle);
  EXPECT_TRUE(r.toggleState);

  PromptRequest question = buttons("Unknown server", "", "No", "Yes");
  question.useToggle = true;
  question.toggleState = true;
  r = ask(question, [] {
    EXPECT_EQ(control<QLineEdit>("Entry"), nullptr);
    control<QCheckBox>("Switch")->setChecked(false);
    control<QPushButton>("Yes")->click();
  });
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(r.toggleState) << "kept without a field";

  PromptRequest error = buttons("Connection Error", "Host unreachable", "Disconnect", "");
  r = ask(error, [] {
    EXPECT_EQ(control<QPushButton>("OK"), nullptr) << "one button";
    control<QPushButton>("Disconnect")->click();
  });
  EXPECT_EQ(r.result, 0);
}

// Return answers with the default button, Escape with the first; Tab then Return answers
// with the button reached. Trusting an unknown host key is never the default.
TEST_F(AlertEntry, ReturnAndEscapeAnswer) {
  PromptRequest error = buttons("Connection Error", "Connection to 127.0.0.1 failed", "Disconnect", "");
  PromptRequest question = buttons("Question", "Go on?", "Cancel", "OK");
  // A key to the control with the focus, once the dialog has it.
  static auto keyToDialog = [](Qt::Key key) {
    ASSERT_TRUE(runEventsUntil([] { return QApplication::focusWidget() && dialog() && dialog()->isAncestorOf(QApplication::focusWidget()); }, 5000))
        << "the dialog has the keyboard";
    QTest::keyClick(QApplication::focusWidget(), key);
  };
  auto press = [](Qt::Key key) { return [key] { keyToDialog(key); }; };
  struct Case {
    const char* name;
    const PromptRequest& request;
    std::function<void()> person;
    int result;
  } cases[] = {
      {"one button, Return", error, press(Qt::Key_Return), 0},
      {"one button, Escape", error, press(Qt::Key_Escape), 0},
      {"two buttons, Return", question, press(Qt::Key_Return), 1},
      {"two buttons, Enter", question, press(Qt::Key_Enter), 1},
      {"two buttons, Escape", question, press(Qt::Key_Escape), 0},
      {"Tab to the first, Return", question,
       [] {
         keyToDialog(Qt::Key_Backtab);
         keyToDialog(Qt::Key_Return);
       },
       0},
  };
  for (const Case& c : cases) {
    PromptResult r = ask(c.request, c.person);
    EXPECT_EQ(r.result, c.result) << c.name;
  }

  // The host key question: Return says No; Yes takes Tab and Return (or a click).
  setBlockingPrompt(&prompt);
  const char* message = "The server is unknown. Do you trust the host key\n\nSHA256:x";
  callAfter(0, [] {
    ASSERT_TRUE(runEventsUntil([] { return dialog("Unknown server") != nullptr; }, 5000));
    keyToDialog(Qt::Key_Return);
  });
  EXPECT_EQ(winshowyesno(nullptr, "Unknown server", message), 0);
  callAfter(0, [] {
    ASSERT_TRUE(runEventsUntil([] { return dialog("Unknown server") != nullptr; }, 5000));
    keyToDialog(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control<QPushButton>("Yes"));
    keyToDialog(Qt::Key_Return);
  });
  EXPECT_EQ(winshowyesno(nullptr, "Unknown server", message), 1);
  setBlockingPrompt(nullptr);
}

// The dialog holds its title and every line of its message uncut: the connection error's
// title, and the host key's whole SHA-256 fingerprint, which can be selected and copied.
TEST_F(AlertEntry, WideEnoughForTitleAndText) {
  const std::string fingerprint = "SHA256:3q2+7wAAAAB0ZXN0LWtleS1maW5nZXJwcmludC1vZi1hLWhvc3Qs";
  PromptRequest error = buttons("Connection Error", "Connection to 127.0.0.1 failed", "Disconnect", "");
  PromptRequest question = buttons("Unknown server", "The server is unknown. Do you trust the host key\n\n" + fingerprint, "No", "Yes");
  for (const PromptRequest* request : {&error, &question}) {
    ask(*request, [request, &fingerprint] {
      MorAlertView* d = dialog();
      ASSERT_NE(d, nullptr);
      QTextEdit* title = d->titleView();
      QTextEdit* message = d->messageView();
      // Each line of the text as one line of the view: none broken, none cut.
      auto wholeLines = [](QTextEdit* view) {
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
          if (block.layout()->lineCount() > 1) return false;
        return true;
      };
      EXPECT_TRUE(wholeLines(title)) << request->title;
      EXPECT_EQ(title->toPlainText().toStdString(), request->title);
      EXPECT_TRUE(wholeLines(message)) << request->title;
      EXPECT_EQ(message->toPlainText().toStdString(), request->message);
      EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse) << request->title;
      EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByKeyboard) << request->title;
      if (request->title == "Unknown server") {
        // The fingerprint, selected and copied, is the whole of it.
        QTextCursor selection = message->document()->find("SHA256:");
        ASSERT_FALSE(selection.isNull());
        selection.setPosition(selection.selectionStart());
        selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        message->setTextCursor(selection);
        EXPECT_EQ(message->textCursor().selectedText().toStdString(), fingerprint);
      }
      QDir().mkpath(BV_PICTURES_DIR);
      d->grab().save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/alert-" +
                                            (request->title == "Unknown server" ? "unknown-server" : "connection-error") +
                                            ".png"));
      d->close();
    });
  }
}

// While the prompt waits, timers tick, the socket is read, and another prompt can come
// and go; the outer one returns after its own answer.
TEST_F(AlertEntry, TheLoopKeepsRunningWhileItWaits) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  int ticks = 0;
  std::string received;
  RepeatingTimer timer(5, [&] { ++ticks; });
  timer.start();
  SocketSource source(SocketSource::Kind::Read);
  source.watch(fds[0], [&] {
    char buf[64];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) received.append(buf, n);
  });
  PromptResult inner;
  PromptResult outer = ask(entry(), [&] {
    ASSERT_EQ(write(fds[1], "host output", 11), 11);
    ASSERT_TRUE(runEventsUntil([&] { return received == "host output" && ticks >= 3; }, 5000));
    callAfter(0, [&] {
      ASSERT_TRUE(runEventsUntil([&] { return dialog("Password") != nullptr; }, 5000));
      EXPECT_EQ(prompt.showing(), 2);
      QTest::keyClicks(control<QLineEdit>("Password", "Password"), "pw");
      control<QPushButton>("OK", "Password")->click();
    });
    inner = prompt.show(entry(true));
    QTest::keyClicks(control<QLineEdit>("Entry", "User name"), "outer");
    control<QPushButton>("OK", "User name")->click();
  });
  EXPECT_EQ(inner.text, "pw");
  EXPECT_EQ(outer.text, "outer");
  EXPECT_EQ(prompt.showing(), 0);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace bv
