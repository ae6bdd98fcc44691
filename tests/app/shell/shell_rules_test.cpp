// The shell's rules without Qt: the passcode pad's keys, the window title, the bar's
// button row, the background time on the runtime's clock, the running instance's
// socket name and what the last end kept.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "app/shell/rules/instance_name.h"
#include "app/shell/rules/last_end.h"
#include "app/shell/rules/pin_pad.h"
#include "app/shell/rules/shell_rules.h"
#include "session/config/config_model.h"
#include "platform/settings/user_defaults.h"
#include "lib/os/files.h"
#include "lib/util/strings.h"
#include "session/config/hash.h"
#include "support/private_mounts.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"
#include "support/test_config.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

struct RecordingDelegate : PinPadDelegate {
  PinAnswer morPinViewEntry(const std::string& code) override {
    entries.push_back(code);
    return {code == right && !unread, wait, unread};
  }
  void morPinViewCancel() override { ++cancels; }
  void morPinViewTrainingEntry(const std::string& code) override { trained.push_back(code); }
  void morPinViewTrainingCancel() override { ++trainingCancels; }
  std::string right = "2345";
  int64_t wait = 0;
  bool unread = false;
  std::vector<std::string> entries, trained;
  int cancels = 0, trainingCancels = 0;
};

void press(PinPad& pad, const std::vector<int>& tags) {
  for (int t : tags) pad.buttonPress(t);
}

std::string hex(const std::array<uint8_t, 16>& digest) {
  std::string text;
  for (uint8_t b : digest) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}

TEST(InstanceName, DigestOfTheKnownCases) {
  const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  const struct {
    std::string text, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {digits, "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(md5Digest(c.text)), c.digest) << '"' << c.text << '"';
}

// The name must be the one earlier launches made (the digest of the shared hash
// functions), so a running instance is still found; lengths around the padding's block
// edges (55, 56, 63, 64, 119, 120 bytes) and bytes above 0x7F included.
TEST(InstanceName, SameNameAsTheSharedDigestAtEveryLength) {
  std::string path = "/home/p\xc3\xa9rson/.local/share/brisvale";
  for (size_t length = 0; length <= 200; ++length) {
    std::string documents = path.substr(0, std::min(length, path.size()));
    while (documents.size() < length) documents += char('a' + documents.size() % 26);
    EXPECT_EQ(instanceSocketName(documents), "instance-" + hashString(documents).substr(0, 16)) << length;
    EXPECT_EQ(hex(md5Digest(documents)), hashString(documents)) << length;
  }
  // Up to the first NUL, as the shared digest takes a name.
  EXPECT_EQ(instanceSocketName(std::string("/docs\0/other", 12)), instanceSocketName("/docs"));
}

TEST(PinPad, DigitKeysStoreTheirTagPlus0x31) {
  const std::pair<std::vector<int>, std::string> cases[] = {
      {{1, 2, 3, 4}, "2345"}, {{11, 11, 11, 11}, "<<<<"}, {{9, 8, 7, 6}, ":987"}};
  for (const auto& [tags, code] : cases) {
    RecordingDelegate d;
    PinPad pad(&d);
    press(pad, tags);
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0], code);
  }
}

TEST(PinPad, FifthDigitIgnoredBackspaceOnEmptyDoesNothing) {
  RecordingDelegate d;
  d.right = "";
  PinPad pad(&d);
  pad.buttonPress(PinPad::kBackTag);
  EXPECT_EQ(pad.entry(), "");
  press(pad, {1, 2, PinPad::kBackTag, 3});
  EXPECT_EQ(pad.entry(), "24");
  EXPECT_EQ(pad.display(), "**");
  PinPad noDelegate(nullptr);
  press(noDelegate, {1, 2, 3, 4, 5});
  EXPECT_EQ(noDelegate.entry(), "2345") << "without a delegate the fourth character waits; a fifth is ignored";
}

TEST(PinPad, ThreeMissesCancelOnceAndNeverCountPastTheLast) {
  RecordingDelegate d;
  PinPad pad(&d);
  press(pad, {5, 5, 5, 5});
  EXPECT_EQ(pad.label(), "Invalid Passcode");
  EXPECT_EQ(pad.subLabel(), "Attempt 2 of 3");
  EXPECT_TRUE(pad.errorBackground());
  EXPECT_EQ(pad.entry(), "");
  press(pad, {5, 5, 5, 5});
  EXPECT_EQ(pad.subLabel(), "Attempt 3 of 3");
  EXPECT_EQ(d.cancels, 0);
  press(pad, {5, 5, 5, 5});
  EXPECT_EQ(d.cancels, 1);
  EXPECT_EQ(pad.subLabel().find("4 of 3"), std::string::npos);
  EXPECT_TRUE(pad.finished());
  press(pad, {1, 2, 3, 4, PinPad::kCancelTag});
  EXPECT_EQ(d.entries.size(), 3u) << "a finished pad takes no keys";
  EXPECT_EQ(d.cancels, 1);
}

TEST(PinPad, RightCodeAndCancel) {
  RecordingDelegate d;
  PinPad pad(&d);
  press(pad, {5, 5, 5, 5, 1, 2, 3, 4});
  EXPECT_EQ(d.cancels, 0);
  EXPECT_EQ(pad.entry(), "2345") << "the boxes keep their stars after a match";
  RecordingDelegate c;
  PinPad cancelled(&c);
  press(cancelled, {1, PinPad::kCancelTag});
  EXPECT_EQ(c.cancels, 1);
  EXPECT_TRUE(c.entries.empty());
}

TEST(PinPad, AWaitIsShownAndNotCounted) {
  RecordingDelegate d;
  d.wait = 30;
  PinPad pad(&d);
  for (int i = 0; i < 5; ++i) press(pad, {5, 6, 7, 8});
  EXPECT_EQ(pad.numAttempts(), 0);
  EXPECT_EQ(d.cancels, 0);
  EXPECT_EQ(pad.subLabel(), "Try again in 30 seconds");
}

// A passcode that could not be read compares nothing: shown, not counted, the pad stays.
TEST(PinPad, AnUnreadPasscodeIsShownAndNotCounted) {
  RecordingDelegate d;
  d.unread = true;
  PinPad pad(&d);
  for (int i = 0; i < 5; ++i) press(pad, {1, 2, 3, 4});
  EXPECT_EQ(pad.numAttempts(), 0);
  EXPECT_EQ(d.cancels, 0);
  EXPECT_FALSE(pad.finished());
  EXPECT_EQ(pad.label(), "Not Checked");
  EXPECT_EQ(pad.subLabel(), "Try again");
  EXPECT_TRUE(pad.errorBackground());
  EXPECT_EQ(pad.entry(), "");
}

TEST(PinPad, TrainingTwiceMatchingOrStartsOver) {
  RecordingDelegate d;
  PinPad pad(&d, true);
  press(pad, {1, 2, 3, 4});
  EXPECT_EQ(pad.label(), "Re-Enter Passcode");
  EXPECT_EQ(pad.entry(), "");
  press(pad, {1, 2, 3, 5});
  EXPECT_EQ(pad.label(), "Enter Passcode");
  EXPECT_EQ(pad.subLabel(), "Passcodes Did Not Match");
  EXPECT_TRUE(pad.errorBackground());
  EXPECT_TRUE(d.trained.empty());
  press(pad, {9, 9, 9, 9, 9, 9, 9, 9});
  ASSERT_EQ(d.trained.size(), 1u);
  EXPECT_EQ(d.trained[0], "::::");
  PinPad cancelled(&d, true);
  cancelled.buttonPress(PinPad::kCancelTag);
  EXPECT_EQ(d.trainingCancels, 1);
  EXPECT_EQ(d.cancels, 0) << "cancel while training sends only the training cancel";
}

class Titles : public ::testing::Test {
 protected:
  void SetUp() override { setStandardUserDefaults(&defaults_); }
  void TearDown() override { setStandardUserDefaults(nullptr); }
  MemoryUserDefaults defaults_;
};

TEST_F(Titles, NameAppTitleAndStaticTitle) {
  test::TestConfig config;
  MorConfigModel& model = config.model;
  StringDict none;
  EXPECT_EQ(getTitleWithDictionary(none, model, true), "Default");
  EXPECT_EQ(getTitleWithDictionary(none, model, false), "Brisvale: Default");
  StringDict named;
  named.set("ConfigTitle", "Stores");
  EXPECT_EQ(getTitleWithDictionary(named, model, false), "Brisvale: Stores");
  named.set("AppTitle", "Depot");
  EXPECT_EQ(getTitleWithDictionary(named, model, false), "Depot Stores") << "no colon after an AppTitle";
  EXPECT_EQ(model.appTitle(), "Depot");
  named.set("StaticTitle", "Fixed");
  EXPECT_EQ(getTitleWithDictionary(named, model, false), "Fixed");
  EXPECT_EQ(getTitleWithDictionary(named, model, true), "Fixed");
}

TEST(ButtonRowLayout, TabletPhoneAndTheDisconnectConfirmation) {
  ButtonRow four = createButtonRow({{40, 30}, {80, 30}, {40, 30}, {85, 30}}, false);
  EXPECT_EQ(four.width, 276);
  EXPECT_EQ(four.height, 30);
  EXPECT_EQ(four.x, (std::vector<int>{6, 52, 138, 184}));
  ButtonRow phone = createButtonRow({{40, 30}, {40, 30}}, true);
  EXPECT_EQ(phone.width, 3 + 43 + 43 + 1);
  EXPECT_EQ(phone.x, (std::vector<int>{3, 46}));
  ButtonRow confirm = createButtonRow({{85, 30}, {80, 30}}, false, 36);
  EXPECT_EQ(confirm.width, 184);
  EXPECT_EQ(confirm.height, 36);
  EXPECT_EQ(createButtonRow({{40, 44}}, false).height, 44);
}

TEST(RotationLock, LockedOrientationIsReachedOnceThenHeld) {
  RotationLockState unlocked;
  EXPECT_TRUE(unlocked.shouldAutorotate());
  for (int o = 1; o <= 4; ++o) EXPECT_TRUE(unlocked.shouldAutorotateTo(o));
  unlocked.blockRotation = true;
  EXPECT_FALSE(unlocked.shouldAutorotate()) << "a blocked root never turns";
  EXPECT_FALSE(unlocked.shouldAutorotateTo(3));

  RotationLockState landscape{3, 1, false, false};  // locked to landscape, held in portrait
  EXPECT_TRUE(landscape.shouldAutorotate());
  EXPECT_TRUE(landscape.shouldAutorotateTo(2)) << "free to turn until the locked one is reached";
  EXPECT_TRUE(landscape.shouldAutorotateTo(3));
  EXPECT_TRUE(landscape.finishedRotation);
  EXPECT_FALSE(landscape.shouldAutorotateTo(1)) << "then held";
  landscape.currentRotation = 3;
  EXPECT_FALSE(landscape.shouldAutorotate());
  landscape.blockRotation = true;
  EXPECT_TRUE(landscape.shouldAutorotateTo(3));
  EXPECT_FALSE(landscape.shouldAutorotateTo(4));
  EXPECT_EQ(orientationOfSize(1024, 768), 3);
  EXPECT_EQ(orientationOfSize(768, 1024), 1);
  EXPECT_EQ(orientationOfSize(800, 800), 1);
}

TEST(Background, NeitherOptionWarnsAt509SecondsAndEndsAt600) {
  ManualClock clock;
  BackgroundKeeper keeper(clock);
  keeper.enterBackground(true, false, false);
  EXPECT_TRUE(keeper.taskRunning());
  ASSERT_TRUE(keeper.warningAt().has_value());
  clock.advance(508999);
  EXPECT_TRUE(keeper.poll().empty());
  clock.advance(1);
  EXPECT_EQ(keeper.poll(), std::vector<BackgroundKeeper::Event>{BackgroundKeeper::Event::Warning});
  EXPECT_TRUE(keeper.poll().empty()) << "the warning fires once";
  clock.advance(91000 - 1);
  EXPECT_TRUE(keeper.poll().empty());
  clock.advance(1);
  EXPECT_EQ(keeper.poll(), std::vector<BackgroundKeeper::Event>{BackgroundKeeper::Event::Expired});
  EXPECT_FALSE(keeper.taskRunning());
}

TEST(Background, StrategiesAndEdges) {
  ManualClock clock;
  {
    BackgroundKeeper sleep(clock);
    sleep.enterBackground(true, true, true);  // both on: Sleep Keepalive wins
    EXPECT_TRUE(sleep.keepAliveRegistered());
    EXPECT_FALSE(sleep.taskRunning());
    EXPECT_FALSE(sleep.warningAt());
  }
  {
    BackgroundKeeper movement(clock);
    movement.enterBackground(true, false, true);
    EXPECT_TRUE(movement.taskRunning());
    EXPECT_FALSE(movement.warningAt());
    clock.advance(10 * 3600 * 1000);
    EXPECT_TRUE(movement.poll().empty()) << "a movement task never ends on its own";
  }
  {
    BackgroundKeeper disconnected(clock);
    disconnected.enterBackground(false, false, false);
    EXPECT_FALSE(disconnected.taskRunning());
    EXPECT_FALSE(disconnected.warningAt());
  }
  {
    BackgroundKeeper shortTime(clock, 91000);
    shortTime.enterBackground(true, false, false);
    EXPECT_TRUE(shortTime.taskRunning());
    EXPECT_FALSE(shortTime.warningAt()) << "no room for a warning";
  }
  {
    BackgroundKeeper back(clock);
    back.enterBackground(true, false, false);
    clock.advance(1000);
    back.enterForeground();
    clock.advance(600000);
    EXPECT_TRUE(back.poll().empty()) << "back in front: no warning, no end";
  }
  {
    BackgroundKeeper dropped(clock);
    dropped.enterBackground(true, false, false);
    dropped.stopBackgroundTask();  // the connection went
    clock.advance(600000);
    EXPECT_EQ(dropped.poll(), std::vector<BackgroundKeeper::Event>{BackgroundKeeper::Event::Warning})
        << "the scheduled warning stays until the activation cancels it, as a local notification does";
  }
}

TEST(KeyboardPicker, MaskByOrientationAndSwitches) {
  struct Case {
    bool portrait, keyRemap, cameraScan;
    int mask;
  } cases[] = {
      {true, false, false, 0x1C8 | 0x002},
      {false, false, false, 0x1C8 | 0x004},
      {true, true, false, 0x1C8 | 0x002 | 0x200},
      {false, false, true, 0x1C8 | 0x004 | 0x400},
      {false, true, true, 0x1C8 | 0x004 | 0x200 | 0x400},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyboardPickerMask(c.portrait, c.keyRemap, c.cameraScan), c.mask)
        << c.portrait << c.keyRemap << c.cameraScan;
}

TEST(KeyboardPicker, LayoutKeyByTypeAndOrientation) {
  struct Case {
    int type, rotation;
    const char* key;
  } cases[] = {
      {0, 1, "kbdLayoutP"},         {0, 3, "kbdLayoutL"},         {5, 2, "kbdExternalLayoutP"},
      {3, 4, "kbdExternalLayoutL"}, {4, 1, "kbdExternalLayoutP"}, {6, 1, "kbdKeypadLayoutP"},
      {6, 3, "kbdKeypadLayoutL"},   {1, 2, "kbdKeypadLayoutP"},   {2, 4, "kbdKeypadLayoutL"},
      {7, 1, "kbdLayoutP"},         {-1, 0, "kbdLayoutL"},  // anything else: the main layout; rotation 0 is not portrait
  };
  for (const Case& c : cases) EXPECT_EQ(layoutKeyForType(c.type, c.rotation), c.key) << c.type << " " << c.rotation;
  EXPECT_EQ(transparentKeyFor(2), "kbdTransparentP");
  EXPECT_EQ(transparentKeyFor(4), "kbdTransparentL");
  EXPECT_EQ(alphaKeyFor(1), "kbdAlphaP");
  EXPECT_EQ(alphaKeyFor(3), "kbdAlphaL");
}

TEST(KeyboardPicker, TransparencyStepsFromTheSlider) {
  struct Case {
    float slider;
    bool on, currentOn;
    float currentAlpha;
    bool setTransparent, setAlpha;
    const char* stored;  // the opacity as saved, when it changes
  } cases[] = {
      {0.3f, false, false, 0.3f, false, true, "0.700000"},  // slider equal to the opacity still moves it
      {0.3f, false, false, 0.7f, false, false, ""},
      {0.3f, true, false, 0.7f, true, false, ""},
      {0.0f, false, true, 0.5f, true, true, "1.000000"},
      {1.0f, true, true, 1.0f, false, true, "0.000000"},
  };
  for (const Case& c : cases) {
    TransparencyChange t = transparencyChange(c.slider, c.on, c.currentOn, c.currentAlpha);
    EXPECT_EQ(t.setTransparent, c.setTransparent) << c.slider << " " << c.on;
    EXPECT_EQ(t.setAlpha, c.setAlpha) << c.slider << " " << c.currentAlpha;
    EXPECT_EQ(t.save(), c.setTransparent || c.setAlpha);
    if (c.setAlpha) {
      EXPECT_EQ(alphaText(t.alpha), c.stored);
    }
  }
}

// What the next start tells is what the quit's question did not say: the jobs it said
// it keeps, kept, are not told again (unless more were kept than it said); what went
// otherwise always is, and without a question everything is.
TEST(LastEnd, TheNextStartTellsWhatTheQuitsQuestionDidNotSay) {
  const EndLine keptA{"kept A", true}, keptB{"kept B", true}, lost{"not saved C", false};
  struct Case {
    const char* what;
    std::vector<EndLine> told;
    int foretold;
    std::vector<std::string> want;
  } const cases[] = {
      {"no question", {keptA, lost}, 0, {"kept A", "not saved C"}},
      {"the question said it", {keptA}, 1, {}},
      {"said, and one not saved", {keptA, lost}, 2, {"not saved C"}},
      {"more kept than said", {keptA, keptB}, 1, {"kept A", "kept B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(toldAtTheNextStart(c.told, c.foretold), c.want) << c.what;
}

// The lines wait in the documents folder until the person has read them: an end before
// then adds its own after them; lines that would pass the file's bound are counted in a
// last line instead, and each later end that finds it full counts its own on; read,
// nothing is told again. Before, an end that found the note full kept nothing of its own
// and told nothing of it.
TEST(LastEnd, WhatAnEndToldWaitsUntilReadAndStaysBounded) {
  test::TempDir documents;
  test::ScopedEnv home("BRISVALE_HOME", documents.path());
  EXPECT_TRUE(lastEndToTell().empty());
  ASSERT_TRUE(keepForTheNextStart({"the print job \"A\" was kept", "the e-mail \"B\"\nwas not sent."}));
  ASSERT_TRUE(keepForTheNextStart({"the record\rwas not written"}));
  const LastEndNote told = lastEndNote();
  EXPECT_EQ(told.lines, (std::vector<std::string>{"the print job \"A\" was kept", "the e-mail \"B\" was not sent.",
                                                   "the record was not written"}));
  EXPECT_EQ(lastEndMessage(told.lines),
            "The print job \"A\" was kept.\nThe e-mail \"B\" was not sent.\nThe record was not written.");
  forgetLastEnd(told);
  EXPECT_TRUE(lastEndToTell().empty());
  EXPECT_FALSE(fs::exists(lastEndPath()));

  const std::vector<std::string> many(2000, std::string(100, 'x'));
  ASSERT_TRUE(keepForTheNextStart(many));
  std::string text = test::readFile(lastEndPath());
  const size_t kept = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
  EXPECT_NE(text.find(groupedCount(many.size() - kept) + " more lines of what the program's ends told were not kept: "
                                                         "the note was full"),
            std::string::npos);
  // A later end finds it full: its lines are counted on, the ones kept stay as they are.
  ASSERT_TRUE(keepForTheNextStart({"a later end's line", "and its second"}));
  EXPECT_LE(fs::file_size(lastEndPath()), kLastEndBytes);
  text = test::readFile(lastEndPath());
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1, kept);
  EXPECT_NE(text.find("\n" + groupedCount(many.size() - kept + 2) + " more lines of what the program's ends told were "
                                                                    "not kept: the note was full\n"),
            std::string::npos)
      << text.substr(text.size() - 200);
  EXPECT_EQ(text.find("a later end's line"), std::string::npos);
  EXPECT_EQ(lastEndToTell().count(), kept + 1);
}

// The person's OK takes away what was told, and only that: what an end (another program
// on the documents folder) added while the notice was up waits for the next start, the
// lines it could not keep counted still.
TEST(LastEnd, TheOKForgetsWhatWasToldAndNothingAddedSince) {
  test::TempDir documents;
  test::ScopedEnv home("BRISVALE_HOME", documents.path());
  ASSERT_TRUE(keepForTheNextStart({"told at the start"}));
  const LastEndNote told = lastEndNote();
  ASSERT_TRUE(keepForTheNextStart({"added while it was up"}));
  forgetLastEnd(told);
  EXPECT_EQ(lastEndToTell(), (std::vector<std::string>{"added while it was up"}));

  // A full note: what was told goes, the lines counted since stay counted.
  forgetLastEnd(lastEndNote());
  ASSERT_TRUE(keepForTheNextStart(std::vector<std::string>(1000, std::string(100, 'y'))));
  const LastEndNote full = lastEndNote();
  ASSERT_TRUE(keepForTheNextStart({"one more end"}));
  forgetLastEnd(full);
  EXPECT_EQ(lastEndToTell(),
            (std::vector<std::string>{"1 more line of what the program's ends told was not kept: the note was full"}));
  forgetLastEnd(lastEndNote());
  EXPECT_FALSE(fs::exists(lastEndPath()));
}

// What stands at the note's place and cannot be read as it (a link, which is never
// followed; a file over the bound; a folder) is told at the next start as such, and the
// next end puts its own note there in its place, saying so; what a link points to is
// never read, changed or removed. Before, such a note was neither told nor replaced, and
// every later end's lines were lost with it.
TEST(LastEnd, ANoteThatCannotBeReadIsToldAndReplacedAndALinkIsNotFollowed) {
  test::TempDir documents;
  test::ScopedEnv home("BRISVALE_HOME", documents.path());
  const std::string elsewhere = documents.path() + "/elsewhere.txt";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string why;  // how the note is told
  } cases[] = {
      {"a link", [&] { fs::create_symlink(elsewhere, lastEndPath()); }, " is a symbolic link"},
      {"a file over the bound",
       [&] { std::ofstream(lastEndPath()) << std::string(kLastEndBytes + 1, 'z'); }, " is larger than the limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(elsewhere) << "not the note\n";
    c.make();
    const LastEndNote told = lastEndNote();
    ASSERT_EQ(told.lines.size(), 1u);
    EXPECT_EQ(told.lines[0].rfind("the note of what the program's last ends told could not be read: " + lastEndPath(), 0),
              0u)
        << told.lines[0];
    EXPECT_NE(told.lines[0].find(c.why), std::string::npos) << told.lines[0];

    ASSERT_TRUE(keepForTheNextStart({"the next end's line"}));
    EXPECT_FALSE(fs::is_symlink(lastEndPath()));
    EXPECT_EQ(test::readFile(elsewhere), "not the note\n") << "the link was followed";
    const ToldList now = lastEndToTell();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].rfind("an earlier note of what the program's ends told could not be read and was replaced: " +
                               lastEndPath(),
                           0),
              0u)
        << now[0];
    EXPECT_EQ(now[1], "the next end's line");
    forgetLastEnd(lastEndNote());
    EXPECT_FALSE(fs::exists(lastEndPath()));
  }
  // Read at the start and OK pressed: the link itself goes, never what it points to.
  fs::create_symlink(elsewhere, lastEndPath());
  forgetLastEnd(lastEndNote());
  EXPECT_FALSE(fs::is_symlink(lastEndPath()));
  EXPECT_EQ(test::readFile(elsewhere), "not the note\n");
}

// On a full disk (a small file system of its own) an end's lines that cannot be written
// leave the note as it was, whole, and the end says why; the lines of the ends before
// are still told.
TEST(LastEnd, OnAFullDiskTheNoteStaysAsItWasAndTheEndSaysWhy) {
  test::TempDir documents;
  test::ScopedEnv home("BRISVALE_HOME", documents.path());
  const std::string said = test::inPrivateMounts([&]() -> std::string {
    if (mount("tmpfs", documents.path().c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0)
      return std::string("skip: no small tmpfs here: ") + strerror(errno);
    if (!keepForTheNextStart({"an earlier end's line"})) return "the first line was not kept";
    {
      std::ofstream fill(documents.path() + "/fill");
      const std::string block(1024, 'f');
      for (int i = 0; i < 64 && fill.good(); ++i) fill << block << std::flush;
    }
    std::string why;
    if (keepForTheNextStart({std::string(8192, 'l')}, &why)) return "said kept on a full disk";
    if (why.find(strerror(ENOSPC)) == std::string::npos) return "why: " + why;
    if (test::readFile(lastEndPath()) != "an earlier end's line\n") return "the note changed: " + test::readFile(lastEndPath());
    for (const auto& e : fs::directory_iterator(documents.path()))
      if (e.path().filename().string().rfind("last-end.txt.", 0) == 0 && e.path().filename() != "last-end.txt.lock")
        return "left behind: " + e.path().string();
    return "";
  });
  if (test::skipped(said)) GTEST_SKIP() << said;
  EXPECT_EQ(said, "");
}

// Another program's end holds the note longer than a second (its write and fsync on a busy
// disk): this end waits its turn, and the lines of both are kept (before, it went on
// without the turn after a second and one end's lines were lost). The person's OK while
// another program's end holds the note forgets nothing: what was shown is told again.
TEST(LastEnd, AnEndWaitsItsTurnWhileAnotherEndHoldsTheNote) {
  test::TempDir documents;
  test::ScopedEnv home("BRISVALE_HOME", documents.path());
  const std::string path = lastEndPath();
  // Another program's end holding the note's turn for ms, adding `lines` to it.
  const auto otherEnd = [&](int ms, const std::string& lines) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    if (other == 0) {
      close(ready[0]);
      // As an end does: the note read as the turn begins, written whole as it ends.
      const FileDescriptor turn = lock_private_file(path + ".lock");
      const std::string before = test::readFile(path);
      (void)!write(ready[1], "x", 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      if (!lines.empty()) std::ofstream(path, std::ios::trunc) << before + lines;
      _exit(turn.valid() ? 0 : 1);
    }
    close(ready[1]);
    char taken = 0;
    EXPECT_EQ(read(ready[0], &taken, 1), 1) << "the other program did not take the turn";
    close(ready[0]);
    return other;
  };
  const auto ended = [](pid_t other) {
    int status = 0;
    EXPECT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  };

  pid_t other = otherEnd(2500, "the other end\n");
  EXPECT_TRUE(keepForTheNextStart({"this end"}));
  ended(other);
  EXPECT_EQ(lastEndToTell(), (std::vector<std::string>{"the other end", "this end"}));

  const LastEndNote told = lastEndNote();
  other = otherEnd(1500, "");
  forgetLastEnd(told);
  ended(other);
  EXPECT_EQ(lastEndToTell(), (std::vector<std::string>{"the other end", "this end"}));
  forgetLastEnd(told);
  EXPECT_FALSE(fs::exists(path));
}

// Two programs on one documents folder ending at once, many times over: every line of
// every end is kept, none twice, each end's own lines in their order.
TEST(LastEnd, EndsAtTheSameMomentKeepEveryLine) {
  test::TempDir documents;
  test::ScopedEnv home("BRISVALE_HOME", documents.path());
  constexpr int kEnds = 40;
  std::vector<pid_t> programs;
  for (const char* who : {"first", "second"}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool all = true;
      for (int end = 0; end < kEnds; ++end)
        all = keepForTheNextStart({std::string(who) + " " + std::to_string(end) + " a",
                                   std::string(who) + " " + std::to_string(end) + " b"}) && all;
      _exit(all ? 0 : 1);
    }
    programs.push_back(pid);
  }
  for (pid_t pid : programs) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::istringstream text(test::readFile(lastEndPath()));
  std::map<std::string, int> next;
  int lines = 0;
  for (std::string line; std::getline(text, line); ++lines) {
    std::istringstream words(line);
    std::string who, part;
    int end = -1;
    words >> who >> end >> part;
    const int at = end * 2 + (part == "b");
    EXPECT_EQ(at, next[who]) << line;
    next[who] = at + 1;
  }
  EXPECT_EQ(lines, 4 * kEnds);
}

}  // namespace
}  // namespace bv
