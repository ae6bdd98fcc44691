// Dialog scripts on the receive loop: the host's bytes reach the interpreter one by one
// and the screen shows every one of them, whatever the script answers.
#include "session/dialog/dialog.h"
#include "session/runtime/runtime_fixture.h"

namespace bv::test {
namespace {

class DialogOnReceiveLoop : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    AppMacroHooks hooks;
    app_dialog_fill_hooks(hooks);
    app_set_macro_hooks(app, hooks);
  }
  // Plays the script and hands the host text to the receive loop in one read.
  FakeConnection* play(const char* script, const std::string& text, int64_t later = 0) {
    FakeConnection* c = connectFake();
    app->macroPlaying = true;
    app_dialog_start(app, script);
    clock.advance(later);
    c->chunks.push_back(text);
    app_oncom(app);
    return c;
  }
};

struct LoopCase {
  const char* name;
  const char* script;
  int64_t later;     // milliseconds before the host's text
  bool stillPlaying;  // playback goes on after the read
};

class DialogOnReceiveLoopCases : public DialogOnReceiveLoop, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(DialogOnReceiveLoopCases, EveryByteIsShown) {
  const LoopCase& c = GetParam();
  FakeConnection* host = play(c.script, "before ok after", c.later);
  EXPECT_EQ(row(0), "before ok after");
  EXPECT_EQ(app->macroPlaying, c.stillPlaying);
  EXPECT_EQ(host->sent.find("SECRET"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Results, DialogOnReceiveLoopCases,
    ::testing::Values(LoopCase{"ScriptEndsAtTheText", "\x13ok\x13", 0, false},
                      LoopCase{"ResultInTheMiddle", "\x13ok\x13\x12" "03\x13zz\x13", 0, true},
                      LoopCase{"TimedOut", "\x14" "01\x13ok\x13SECRET", 1001, true},
                      LoopCase{"MalformedAfterTheText", "\x13ok\x13\x14", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogOnReceiveLoop, TextAfterTheWaitIsSent) {
  FakeConnection* host = play("\x13ok\x13" "done^M", "x ok");
  EXPECT_EQ(host->sent, "done\r");
  EXPECT_FALSE(app->macroPlaying);
}

}  // namespace
}  // namespace bv::test
