#include "lib/pgl/dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/pgl/pgl.h"
#include "lib/pgl/prompt.h"

namespace bv {
namespace {

class PglDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    setBlockingPrompt(&prompt);
    ctx = wininit(nullptr);
  }
  void TearDown() override {
    setBlockingPrompt(nullptr);
    winfree(ctx);
  }
  ScriptedPrompt prompt;
  pgl_s* ctx = nullptr;
};

TEST_F(PglDialogs, EntryWithToggleConfirmedAndCancelled) {
  prompt.push({1, "secret", true});
  int flags = -1;
  char* text = wingetentry(ctx, "Password", 1, nullptr, "Save password", &flags);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "secret");
  free(text);
  EXPECT_EQ(flags, 3);
  const PromptRequest& asked = prompt.asked_.back();
  EXPECT_EQ(asked.title, "Password");
  EXPECT_TRUE(asked.isPassword);
  EXPECT_TRUE(asked.useToggle);
  EXPECT_FALSE(asked.toggleState);
  EXPECT_EQ(asked.toggleMsg, "Save password");
  EXPECT_EQ(asked.message, " \n \n \n");

  prompt.pushCancel();
  EXPECT_EQ(wingetentry(ctx, "Password", 1, nullptr, "Save password", &flags), nullptr);
  EXPECT_EQ(flags, 0);
}

TEST_F(PglDialogs, EntryWithoutToggle) {
  prompt.pushText("bob");
  int flags = -1;
  char* text = wingetentry(ctx, "User name", 0, nullptr, nullptr, &flags);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "bob");
  free(text);
  EXPECT_EQ(flags, 1);
  EXPECT_EQ(prompt.asked_.back().message, std::string(18, ' '));
  EXPECT_FALSE(prompt.asked_.back().isPassword);
  EXPECT_EQ(wingetentry(ctx, "User name", 0, nullptr, nullptr, nullptr), nullptr);  // no answer
}

TEST_F(PglDialogs, YesNoAndFatalErrors) {
  prompt.push({1, "", false});
  EXPECT_EQ(winshowyesno(ctx, nullptr, "Accept the key?"), 1);
  EXPECT_EQ(prompt.asked_.back().title, "Unknown server");
  EXPECT_EQ(prompt.asked_.back().cancelTitle, "No");
  EXPECT_EQ(prompt.asked_.back().okTitle, "Yes");
  prompt.pushCancel();
  EXPECT_EQ(winshowyesno(ctx, nullptr, "Accept the key?"), 0);

  std::string shown;
  bool wasFatal = false;
  setShowErrorHandler(ctx, [&](const std::string& m, bool fatal) {
    shown = m;
    wasFatal = fatal;
  });
  winshowfatalerror(nullptr, 1, "ignored without a context");
  EXPECT_TRUE(shown.empty());
  winshowfatalerror(ctx, 1, "Host unreachable");
  EXPECT_EQ(shown, "Host unreachable");
  EXPECT_TRUE(wasFatal);
  // Another session's context keeps its own report: the prompt.
  pgl_s* other = wininit(nullptr);
  size_t asked = prompt.asked_.size();
  winshowfatalerror(other, 1, "Other host");
  EXPECT_EQ(shown, "Host unreachable");
  ASSERT_EQ(prompt.asked_.size(), asked + 1);
  EXPECT_EQ(prompt.asked_.back().cancelTitle, "Disconnect");
  winfree(other);

  setShowErrorHandler(ctx, nullptr);  // the default: the prompt itself
  winshowfatalerror(ctx, 0, "Lost");
  EXPECT_EQ(prompt.asked_.back().title, "Connection Error");
  EXPECT_EQ(prompt.asked_.back().cancelTitle, "Continue");
}

}  // namespace
}  // namespace bv
