// The dialog-script interpreter: what each control byte sends, waits, time-outs,
// pauses, results, user name and password steps, and malformed scripts.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dialog_fixture.h"
#include "session/config/config_model.h"
#include "session/dialog/dialog.h"
#include "lib/te/te/te.h"
#include "lib/tedebug/trace.h"

namespace bv::test {
namespace {

struct Case {
  const char* name;
  std::string script;
  std::vector<std::string> actions;
  std::string log;  // see DialogTest::play
  bool maskpar = false;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class DialogScript : public DialogTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DialogScript, Plays) {
  const Case& c = GetParam();
  setPassword(true);
  app->te->maskpar = c.maskpar ? 1 : 0;
  EXPECT_EQ(play(c.script, c.actions), c.log);
}

const std::string kLong1023(1023, 'x');
const std::string kLong1024(1024, 'x');

INSTANTIATE_TEST_SUITE_P(
    Steps, DialogScript,
    ::testing::Values(
        // Text and waits.
        Case{"TextThenWaitAcrossReads", "ABC\x13ok\x13X", {"host:o", "host:k"}, "1[ABC] 1 0[X]"},
        Case{"WaitEndsWhereTheTextCompletes", "\x13ok\x13X", {"host:xoxo", "host:k"}, "1 1 0[X]"},
        Case{"WaitTextInEscapedForm", "\x13" "a^Mb\\x24\x13X", {"host:a\rb$"}, "1 0[X]"},
        // A match starts only at a host byte, never inside the escape that stands for one:
        // a carriage return ("^M") is no "M", a quote ("\x22") no "x22".
        Case{"CaretEscapeIsNoLetter", "\x13M\x13X", {"host:\r", "host:M"}, "1 1 0[X]"},
        Case{"HexEscapeIsNoText", "\x13x22\x13X", {"host:\"", "host:x22"}, "1 1 0[X]"},
        Case{"RestartAfterAnEscapedByte", "\x13^Mok\x13X", {"host:o\r\rok"}, "1 0[X]"},
        // A wait is for the bytes its text stands for: a host that prints a caret and an M
        // does not end a wait for a carriage return (nor send the password early); a
        // caret escaped as a sent text escapes it waits for the caret itself.
        Case{"HostCaretIsNoControl", "\x13^M\x13X", {"host:^M", "host:\r"}, "1 1 0[X]"},
        Case{"HostCaretIsNoControlBeforeThePassword", "\x13ord:^M\x13\x10", {"host:ord:^M", "host:ord:\r"},
             "1 1 0[Zq7-secret<0d>]"},
        Case{"EscapedCaretWaitsForACaret", "\x13\\^M\x13\x13\\x5eA\x13X", {"host:\r\x01", "host:^M^A"}, "1 1 0[X]"},
        Case{"BackslashEscapesInAWait", "\x13\\e[\\r\\x41\x13X", {"host:\x1b[\rA"}, "1 0[X]"},
        Case{"UnclosedWaitRunsToTheEnd", "A\x13ok", {"host:ok"}, "1[A] 0"},
        Case{"EmptyWaitIsFoundAtOnce", "A\x13\x13" "B", {}, "0[AB]"},
        Case{"LongestWaitText", "\x13" + kLong1023 + "\x13X", {"host:" + kLong1023}, "1 0[X]"},
        Case{"TopBitStrippedWithMaskpar", "\x13ok\x13X", {"host:\xEF\xEB"}, "1 0[X]", true},
        Case{"TopBitKeptWithoutMaskpar", "\x13ok\x13X", {"host:\xEF\xEB"}, "1 1"},
        Case{"HostNulIsNoEvent", "\x13ok\x13X", {std::string("host:o\0k", 8)}, "1 0[X]"},
        Case{"WaitAfterResultComparesTheNextByte", "\x12" "03\x13k\x13X", {"host:k"}, "3 0[X]"},
        // The byte that completes a wait is used up: ':' of "in:" does not also
        // satisfy the wait for ':' in front of the password.
        Case{"ByteEndingAWaitIsUsedUp", "\x13in:\x13\x15\x13:\x13\x10", {"host:in:", "host::"},
             "1 1[bob<0d>] 0[Zq7-secret<0d>]"},
        // Pauses.
        Case{"PauseResumesAtTheTick", "A\x17" "B", {"host:z", "tick"}, "1[A] 1 0[B]"},
        Case{"PausesCountTicks", "\x17\x17X", {"tick", "tick"}, "1 1 0[X]"},
        // Time-outs: strictly later than the wait's own time; final once reached.
        Case{"TimeoutFiveSeconds", "\x14" "05\x13ok\x13X", {"+5000", "tick", "+1", "tick", "host:ok", "tick"}, "1 1 2 2 -"},
        Case{"DefaultTimeoutSixtySeconds", "\x13ok\x13X", {"+59999", "host:o", "+2", "host:k"}, "1 1 2"},
        Case{"NoTimeoutAfterDoubleZero", "\x14" "00\x13ok\x13X", {"+600000", "tick", "host:ok"}, "1 1 0[X]"},
        Case{"TimeoutBeforePasswordSendsNothing", "\x14" "02\x13Password:\x13\x10",
             {"+2001", "host:Password:", "tick", "host:Password:"}, "1 2 2 2"},
        // The script's own minute counts only time outside its waits and pauses.
        Case{"WaitsLongerThanTheScriptMinute", "\x13" "a\x13\x13" "b\x13X", {"+50000", "host:a", "+50000", "host:b"},
             "1 1 0[X]"},
        Case{"UnlimitedWaitSeventySecondsIn", "\x14" "00\x13ok\x13X", {"+70000", "host:ok"}, "1 0[X]"},
        // Sending.
        Case{"LiteralByteIsText", "A\x0B\x13" "B", {}, "0[A<13>B]"},
        Case{"NumberAndStringNeverSet", "N\x03S\x08" "E", {}, "0[N0SE]"},
        Case{"EscapesExpandedWhenSent", "a^Mb\\x41\\\\\x02" "c", {}, "0[a<0d>bA\\c]"},
        Case{"NulByte", "A\x1A" "B", {}, "0[A<00>B]"},
        Case{"EscapedNulIsSent", "A\\0B", {}, "0[A<00>B]"},
        Case{"IgnoredDigitsAndNothing", "A\x0C" "12\x0E" "B", {}, "0[AB]"},
        Case{"ProtectedText", "a{P:Pr0tected!}b", {}, "0[aPr0tected!b]"},
        Case{"ResultThenContinue", "A\x12" "03B", {"host:z"}, "3[A] 0[B]"},
        Case{"ResultDigitLastInScript", "A\x12" "5", {"host:z"}, "1[A] 0"},
        Case{"UserAndPasswordAfterTheirPrompts", "\x13login: \x13\x15\x13Password:\x13\x10",
             {"host:login: ", "host:Password:"}, "1 1[bob<0d>] 0[Zq7-secret<0d>]"},
        // Malformed scripts: a numbered error ends the script; nothing after it is sent.
        Case{"ProtectedUnclosed", "A\x05" "abcd", {"host:z"}, "1119[A] 0"},
        Case{"ProtectedUndecodable", "A\x05!!!\x05" "B", {"host:z"}, "816[A] 0"},
        Case{"TimeoutDigitMissing", "\x14" "5", {}, "1112"},
        Case{"TimeoutNotDigits", "\x14" "x1\x13ok\x13", {}, "1112"},
        Case{"IgnoredDigitsMissing", "A\x0C", {}, "1112"},
        Case{"ResultWithoutDigits", "\x12", {}, "1112"},
        Case{"ResultNotDigits", "\x12" "a5X", {"host:z"}, "1112 0"},
        Case{"LiteralAtTheEnd", "A\x0B", {}, "1112"},
        Case{"BadEscapeInText", "ab\\q\x10", {"host:z"}, "1113 0"},
        Case{"CaretAtTheEnd", "abc^", {}, "1113"},
        Case{"BadEscapeInAWait", "A\x13\\q\x13X", {"host:\\q"}, "1113[A] 0"},
        Case{"CaretAtTheEndOfAWait", "\x13" "abc^\x13X", {"host:abc^"}, "1113 0"},
        Case{"WaitTextTooLong", "\x13" + kLong1024 + "\x13X", {"host:" + kLong1024}, "1112 0"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, TimeAtThePasswordPromptIsNotTheScripts) {
  // The person answers the password prompt only after 61 seconds: that time is theirs, so
  // the script goes on to its next wait and finishes instead of timing out.
  prompt.answer = "late";
  prompt.during = [&] { clock.advance(61000); };
  setPassword(false);
  EXPECT_EQ(play("\x10\x13ok\x13X", {"host:ok", "tick"}), "1[late<0d>] 0[X] -");
}

TEST_F(DialogTest, TimeoutTickStopsPlaybackWithAlert) {
  app->macroPlaying = true;
  EXPECT_EQ(play("\x14" "01\x13ok\x13X", {"tick", "+1001", "tick"}), "1 1 2");
  EXPECT_FALSE(app->macroPlaying);
  EXPECT_EQ(app_dialog_run(app, kDialogNoEvent), 2);  // final, even without an event
  ASSERT_EQ(delegate.alerts.size(), 1u);
  EXPECT_EQ(delegate.alerts[0], "Macro Timeout: The running macro timed out waiting for input. [OK]");
  EXPECT_EQ(delegate.timerMs, 1000);
}

TEST_F(DialogTest, CaptureIsOffDuringAWaitAndComesBack) {
  app->te->castat = 7;
  play("\x13ok\x13\x14" "01\x13no\x13");
  EXPECT_EQ(app->te->castat, 1);
  EXPECT_EQ(app_dialog_run(app, 'o'), 1);
  EXPECT_EQ(app_dialog_run(app, 'k'), 1);  // the second wait began: capture off again
  EXPECT_EQ(app->te->castat, 1);
  clock.advance(1001);
  EXPECT_EQ(app_dialog_run(app, kDialogTick), 2);
  EXPECT_EQ(app->te->castat, 7);
}

TEST_F(DialogTest, PromptReentryFindsTheBusyState) {
  // While the password prompt is open, host bytes and ticks are passed on (1) and
  // nothing is sent; a script started meanwhile replaces the old one, whose password
  // is then dropped.
  setPassword(false);
  std::vector<int> during;
  prompt.during = [&] {
    EXPECT_EQ(dialogOf(app).state, kDialogBusy);
    during.push_back(app_dialog_run(app, 'x'));
    during.push_back(app_dialog_run(app, kDialogTick));
    during.push_back(app_dialog_start(app, "new\x13go\x13"));
  };
  EXPECT_EQ(play("old\x10tail"), "1[oldnew]");
  EXPECT_EQ(during, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(play("", {}), "0");
}

TEST_F(DialogTest, StopEndsTheScriptWhereItStands) {
  // Stopped during the password prompt: the answer is not sent, nor anything after it.
  setPassword(false);
  prompt.during = [&] { app_dialog_stop(app); };
  EXPECT_EQ(play("old\x10tail\x13ok\x13X", {"host:ok"}), "1[old] 0");
  EXPECT_FALSE(dialogOf(app).timer);
  // Stopped in a wait: the capture state comes back and the timer ends.
  app->te->castat = 7;
  EXPECT_EQ(play("\x13ok\x13X"), "1");
  EXPECT_TRUE(dialogOf(app).timer);
  app_dialog_stop(app);
  EXPECT_EQ(app->te->castat, 7);
  EXPECT_FALSE(dialogOf(app).timer);
  EXPECT_EQ(app_dialog_run(app, 'o'), 0);
  EXPECT_FALSE(delegate.fire());
  // A script that timed out still answers 2 after the stop.
  EXPECT_EQ(play("\x14" "01\x13ok\x13X", {"+1001", "tick"}), "1 2");
  app_dialog_stop(app);
  EXPECT_EQ(app_dialog_run(app, 'o'), 2);
}

TEST_F(DialogTest, SecureTextStepWaitsForItsPrompt) {
  std::string step = app_dialog_protected_step("s3cr3t \"$'=\\");
  ASSERT_FALSE(step.empty());
  EXPECT_EQ(step.find("s3cr3t"), std::string::npos);  // not in clear in the script
  EXPECT_EQ(play("\x13" "Code:\x13" + step + "^M", {"host:Code", "host::"}),
            "1 1 0[s3cr3t \"$'=\\<0d>]");
  EXPECT_EQ(dialogOf(app).script, std::string(1, '\0')) << "an ended script keeps no protected text";
  // The longest text that has a protected form goes through whole.
  std::string longest(288, 'q');
  EXPECT_EQ(play(app_dialog_protected_step(longest)), "0[" + longest + "]");
  EXPECT_EQ(app_dialog_protected_step(std::string(289, 'q')), "");
}

TEST_F(DialogTest, NoPasswordWithoutConfiguration) {
  config_.model.setConfiguredWith(std::nullopt);
  EXPECT_EQ(play("a\x15" "b\x10" "c"), "0[abc]");
  EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(DialogTest, EventsOutOfRangeAreNoEvents) {
  EXPECT_EQ(play("\x13ok\x13X"), "1");
  for (int event : {-2, 256, 1 << 20, -1000}) EXPECT_EQ(app_dialog_run(app, event), 1);
  EXPECT_EQ(app_dialog_run(nullptr, 'o'), 0);
  EXPECT_EQ(app_dialog_start(nullptr, "x"), 0);
}

// Dumps what it sends to the trace, as the telnet connection does, except secrets.
class TracingConnection : public FakeConnection {
 public:
  void Comout(const void* bytes, int length) override {
    TE_Trace_Data(kTraceSent, "Comout", bytes, length);
    FakeConnection::Comout(bytes, length);
  }
  void ComoutSecret(const void* bytes, int length) override { FakeConnection::Comout(bytes, length); }
};

TEST_F(DialogTest, NoSecretReachesTheTrace) {
  host = new TracingConnection();
  host->connected = true;
  app->connection->Release();
  app->connection = host;
  std::string path = ::testing::TempDir() + "dialog-trace-" + std::to_string(getpid()) + ".log";
  std::remove(path.c_str());
  TE_Trace_SetOutputFile(path.c_str());
  int32_t route = TE_Trace_SetRoute(kRouteLogFile);
  uint32_t mask = TE_Trace_SetMask(0xFFFFFFFF);
  setPassword(true);
  std::string log = play("\x13login:\x13\x15\x13Password:\x13\x10{P:Pr0tected!}\x05" "abc",
                         {"host:login:", "host:Password:"});
  TE_Trace_SetMask(mask);
  TE_Trace_SetRoute(route);
  TE_Trace_SetOutputFile("");
  EXPECT_EQ(log, "1 1[bob<0d>] 1119[Zq7-secret<0d>Pr0tected!]");
  std::ifstream in(path);
  std::stringstream trace;
  trace << in.rdbuf();
  EXPECT_NE(trace.str().find("Found"), std::string::npos);  // the trace was written
  EXPECT_NE(trace.str().find("Comout"), std::string::npos);
  EXPECT_NE(trace.str().find("dialog script: a protected text without its end"), std::string::npos);
  EXPECT_EQ(trace.str().find(kPassword), std::string::npos);
  EXPECT_EQ(trace.str().find("Pr0tected!"), std::string::npos);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace bv::test
