// The passcode and the configuration-lock password: only a salted hash is stored, the
// check counts failures in the secret store and makes the caller wait once they pile up,
// and the grace table of both locks.
#include "session/config/secret_hash.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "support/lock_holder.h"
#include "support/tempdir.h"
#include "support/test_config.h"

namespace bv {
namespace {

class SecretHash : public ::testing::Test {
 protected:
  void SetUp() override { setStandardUserDefaults(&defaults_); }
  void TearDown() override { setStandardUserDefaults(nullptr); }
  std::optional<std::string> stored(const std::string& account) {
    return secretStore().get(kSecretServicePasscode, account);
  }
  int64_t now = 1'800'000'000;
  GuardedSecret guard{kSecretAccountPasscode, [this] { return now; }};
  MemoryUserDefaults defaults_;
  ScopedSecretStore secrets_{std::make_unique<MemorySecretStore>()};
};

TEST_F(SecretHash, OnlyASaltedHashIsStored) {
  ASSERT_TRUE(guard.set("2345"));
  std::string first = stored(kSecretAccountPasscode).value();
  EXPECT_EQ(first.find("2345"), std::string::npos);
  EXPECT_TRUE(isSecretHash(first));
  EXPECT_EQ(first.rfind("scrypt$", 0), 0u);
  ASSERT_TRUE(guard.set("2345"));
  EXPECT_NE(stored(kSecretAccountPasscode).value(), first) << "a new salt every time";
  EXPECT_TRUE(verifySecretHash(first, "2345"));
  EXPECT_FALSE(verifySecretHash(first, "2346"));
  EXPECT_FALSE(verifySecretHash(first, ""));
}

TEST_F(SecretHash, SetCheckChangeAndClear) {
  EXPECT_EQ(guard.check("2345"), GuardedSecret::Check::NotSet);
  ASSERT_TRUE(guard.set("2345"));
  EXPECT_TRUE(guard.isSet());
  EXPECT_EQ(guard.check("2345"), GuardedSecret::Check::Match);
  ASSERT_TRUE(guard.set("<<<<"));
  EXPECT_EQ(guard.check("2345"), GuardedSecret::Check::Wrong);
  EXPECT_EQ(guard.check("<<<<"), GuardedSecret::Check::Match);
  EXPECT_EQ(guard.failures(), 0) << "a match forgets the failures";
  ASSERT_TRUE(guard.set(""));
  EXPECT_FALSE(guard.isSet());
  EXPECT_FALSE(stored(kSecretAccountPasscode).has_value());
}

TEST_F(SecretHash, MalformedStoredHashesNeverMatch) {
  for (const char* bad : {"scrypt$16384$8$1$zz$00", "scrypt$3$8$1$00$00", "scrypt$16384$0$1$00$00",
                          "scrypt$16384$8$1$$00", "scrypt$16384$8$1$0011", "scrypt$99999999999$8$1$00$00"}) {
    EXPECT_FALSE(isSecretHash(bad)) << bad;
    EXPECT_FALSE(verifySecretHash(bad, "2345")) << bad;
  }
}

TEST_F(SecretHash, ACodeKeptInClearByAnEarlierVersionIsCheckedThenHashed) {
  ASSERT_TRUE(secretStore().set(kSecretServicePasscode, kSecretAccountPasscode, "2345"));
  EXPECT_EQ(guard.check("2346"), GuardedSecret::Check::Wrong);
  EXPECT_EQ(guard.check("2345"), GuardedSecret::Check::Match);
  EXPECT_TRUE(isSecretHash(stored(kSecretAccountPasscode).value()));
  EXPECT_EQ(guard.check("2345"), GuardedSecret::Check::Match);
}

TEST_F(SecretHash, FailuresOutliveTheProcessAndTheWaitGrows) {
  ASSERT_TRUE(guard.set("2345"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(guard.check("0000"), GuardedSecret::Check::Wrong) << i;
  // A new process (a new guard over the same store) knows the three failures.
  GuardedSecret again(kSecretAccountPasscode, [this] { return now; });
  EXPECT_EQ(again.failures(), 3);
  EXPECT_EQ(again.waitSeconds(), 30);
  EXPECT_EQ(again.check("2345"), GuardedSecret::Check::Wait) << "not even the right code during the wait";
  now += 29;
  EXPECT_EQ(again.check("2345"), GuardedSecret::Check::Wait);
  now += 1;
  EXPECT_EQ(again.check("0000"), GuardedSecret::Check::Wrong);
  EXPECT_EQ(again.waitSeconds(), 60);
  now += 60;
  EXPECT_EQ(again.check("2345"), GuardedSecret::Check::Match);
  EXPECT_EQ(again.failures(), 0);
  EXPECT_EQ(again.waitSeconds(), 0);
}

TEST_F(SecretHash, AClockSetBackDoesNotSkipTheWait) {
  ASSERT_TRUE(guard.set("2345"));
  for (int i = 0; i < 3; ++i) guard.check("0000");
  now -= 100000;
  EXPECT_EQ(guard.check("2345"), GuardedSecret::Check::Wait);
  now += 30;
  EXPECT_EQ(guard.check("2345"), GuardedSecret::Check::Match);
}

// Another program keeping the secret store's lock: the passcode and the configuration
// password never read as "not set" (the locks hold, isConfigLocked included), a check
// compares and counts nothing and says why; once it lets go, each answers as stored.
TEST_F(SecretHash, AStoreThatCannotBeReadNeverReadsAsNotSet) {
  test::TempDir dir;
  ScopedSecretStore file{std::make_unique<FileSecretStore>(dir.path())};
  test::TestConfig config;
  MorConfigModel& model = config.model;
  GuardedSecret passcode(kSecretAccountPasscode, [this] { return now; });
  ASSERT_TRUE(passcode.set("2345"));
  ASSERT_EQ(passcode.check("0000"), GuardedSecret::Check::Wrong);
  GuardedSecret none(kSecretAccountConfigLock, [this] { return now; });
  auto holder = std::make_unique<test::LockHolder>(dir.file("secrets.lock"));
  ASSERT_TRUE(holder->held());
  for (GuardedSecret* guard : {&passcode, &none}) {
    EXPECT_EQ(guard->state(), GuardedSecret::State::Unreadable);
    EXPECT_TRUE(guard->isSet());
    for (const char* code : {"2345", "0000"}) {
      EXPECT_EQ(guard->check(code), GuardedSecret::Check::Unreadable) << code;
      EXPECT_NE(guard->whyUnreadable().find("the secret store is in use by another program"), std::string::npos)
          << guard->whyUnreadable();
    }
  }
  EXPECT_TRUE(model.hasPasscode());
  EXPECT_TRUE(model.hasConfigLockPassword());
  EXPECT_TRUE(model.isConfigLocked(now));
  holder.reset();
  EXPECT_EQ(passcode.state(), GuardedSecret::State::Set);
  EXPECT_EQ(passcode.failures(), 1) << "nothing counted while the store could not be read";
  EXPECT_EQ(passcode.check("2345"), GuardedSecret::Check::Match);
  EXPECT_EQ(none.state(), GuardedSecret::State::NotSet);
  EXPECT_EQ(none.check("2345"), GuardedSecret::Check::NotSet);
  EXPECT_FALSE(model.isConfigLocked(now));
}

// The failure count that cannot be read is no count of zero: with three failures kept,
// a store that refuses that one read lets no code be compared.
class FailuresUnreadable : public MemorySecretStore {
 public:
  bool refuse = false;

 protected:
  bool doGet(const std::string& service, const std::string& account, std::string& secret, bool& found) override {
    if (refuse && account.find(".failures") != std::string::npos) {
      setError("the keyring is locked");
      return false;
    }
    return MemorySecretStore::doGet(service, account, secret, found);
  }
};

TEST_F(SecretHash, AFailureCountThatCannotBeReadComparesNothing) {
  auto owned = std::make_unique<FailuresUnreadable>();
  FailuresUnreadable& store = *owned;
  ScopedSecretStore installed{std::move(owned)};
  ASSERT_TRUE(guard.set("2345"));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(guard.check("0000"), GuardedSecret::Check::Wrong);
  store.refuse = true;
  EXPECT_EQ(guard.state(), GuardedSecret::State::Set);
  EXPECT_EQ(guard.check("2345"), GuardedSecret::Check::Unreadable) << "the wait after three failures was skipped";
  EXPECT_EQ(guard.whyUnreadable(), "the keyring is locked");
  store.refuse = false;
  EXPECT_EQ(guard.failures(), 3);
  EXPECT_EQ(guard.check("2345"), GuardedSecret::Check::Wait);
}

TEST(SecretHashDelay, GrowsFromTheFourthFailureToAnHour) {
  const std::pair<int, int64_t> cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 30}, {4, 60}, {5, 120}, {9, 1920}, {10, 3600},
                                           {1000, 3600}};
  for (auto [failures, delay] : cases) EXPECT_EQ(GuardedSecret::delayAfterFailures(failures), delay) << failures;
}

TEST(Grace, TableOfMinutesInclusiveAndAFutureStampWithinGrace) {
  struct Case {
    int index;
    std::optional<int64_t> elapsed;  // nullopt: never stamped
    bool grace;
  } cases[] = {
      {0, 0, false},   {1, 60, true},   {1, 61, false},    {2, 119, true},   {2, 120, true},
      {2, 121, false}, {3, 299, true},  {3, 301, false},   {4, 600, true},   {4, 601, false},
      {5, 0, false},   {-1, 0, false},  {2, std::nullopt, false}, {2, -5000, true},
  };
  const int64_t now = 1'800'000'000;
  for (const Case& c : cases) {
    std::optional<int64_t> stamp;
    if (c.elapsed) stamp = now - *c.elapsed;
    EXPECT_EQ(withinGrace(c.index, stamp, now), c.grace) << c.index << " " << c.elapsed.value_or(-1);
  }
}

// Stored numbers far outside: a stamp at the end of the number line is no grace, and a
// grace index outside 0-4 reads as 0 ("Immediately", the strictest) and stays stored.
TEST_F(SecretHash, GraceReadsEdgeNumbersWithinRange) {
  EXPECT_FALSE(withinGrace(4, INT64_MIN, now));
  EXPECT_TRUE(withinGrace(4, INT64_MAX, now)) << "a future stamp, as above";
  test::TestConfig config;
  for (int64_t stored : {int64_t{-1}, int64_t{5}, int64_t{1} << 32 | 3, INT64_MIN}) {
    defaults_.setObject(UserDefaults::prefixed("passcodeTimeoutIndex"), stored);
    defaults_.setObject(UserDefaults::prefixed("configLockTimeoutIndex"), stored);
    EXPECT_EQ(config.model.passcodeTimeoutIndex(), 0) << stored;
    EXPECT_EQ(config.model.configLockTimeoutIndex(), 0) << stored;
    EXPECT_EQ(defaults_.integerForKey(UserDefaults::prefixed("passcodeTimeoutIndex")), stored);
  }
}

TEST_F(SecretHash, ConfigurationLockFollowsItsGraceAndNeedsAPassword) {
  test::TestConfig config;
  MorConfigModel& model = config.model;
  model.setConfigLockTimeoutIndex(3);
  model.setLastConfigTime(now - 299);
  EXPECT_FALSE(model.isConfigLocked(now)) << "no password: never locked";
  ASSERT_TRUE(model.setConfigLockPassword("secret"));
  EXPECT_FALSE(model.isConfigLocked(now));
  EXPECT_TRUE(model.isConfigLocked(now + 2));
  model.setConfigLockTimeoutIndex(0);
  EXPECT_TRUE(model.isConfigLocked(now - 299));
  EXPECT_EQ(model.configLockGuard().check("secret"), GuardedSecret::Check::Match);
}

TEST_F(SecretHash, KeepAliveOptionsNeedTheirFeatureSwitch) {
  test::TestConfig config;  // the launch switches
  MorConfigModel& model = config.model;
  EXPECT_FALSE(model.backgroundOperation());
  model.setBackgroundOperation(true);
  model.setBackgroundAdvOperation(true);
  EXPECT_TRUE(model.backgroundOperation());
  EXPECT_TRUE(model.backgroundAdvOperation());
  config.features.set(MOR_FEATURE_BACKGROUND, false);
  config.features.set(MOR_FEATURE_BACKGROUND_ADV, false);
  EXPECT_FALSE(model.backgroundOperation());
  EXPECT_FALSE(model.backgroundAdvOperation());
}

TEST_F(SecretHash, IdleTimerFollowsItsOption) {
  std::vector<bool> disabled;
  test::TestConfig config;
  MorConfigModel& model = config.model;
  model.setIdleTimerDisabledHook([&](bool d) { disabled.push_back(d); });
  EXPECT_EQ(disabled, std::vector<bool>{false}) << "absent: the idle timer stays on";
  model.setIdleTimeoutEnabled(false);
  model.setIdleTimeoutEnabled(true);
  EXPECT_EQ(disabled, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace bv
