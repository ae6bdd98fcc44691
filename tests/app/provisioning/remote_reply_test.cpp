// The provisioning protocol without the network: what a server may set and how it is
// kept, replies read field by field (and hostile ones refused), the request's body and
// the rule of when a check is due.
#include "app/provisioning/remote_reply.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace bv {
namespace {

TEST(RemoteReply, SettingsPassTheAllowListWithTheirTypes) {
  struct Case {
    const char* name;
    DefaultValue value;
    std::optional<DefaultValue> stored;  // nothing: refused
    bool agreement = false;
  };
  const Case cases[] = {
      {"remoteConfigRequired", std::string("0"), DefaultValue(false)},  // "0" is false, not a text
      {"remoteConfigRequired", int64_t{1}, DefaultValue(true)},
      {"hideTitleBar", std::string("maybe"), std::nullopt},
      {"remoteConfigCheckInterval", int64_t{-1}, DefaultValue(int64_t{-1})},
      {"remoteConfigCheckInterval", int64_t{-2}, std::nullopt},
      {"remoteConfigCheckInterval", std::string("60"), DefaultValue(int64_t{60})},
      {"passcodeTimeoutIndex", int64_t{5}, std::nullopt},
      {"remoteConfigLastCheckDate", int64_t{4102444800}, DefaultValue(std::string("4102444800"))},  // past 2038
      {"accountCode", std::string("ACME 7"), DefaultValue(std::string("ACME 7"))},
      {"accountCode", std::string("two\nlines"), std::nullopt},
      {"remoteConfigURL", std::string("https://cfg.example/p"), DefaultValue(std::string("https://cfg.example/p")), true},
      {"remoteConfigURL", std::string("http://cfg.example/p"), std::nullopt},
      {"featureSet", BoolMap{{"MOR_FEATURE_MACRO", false}}, DefaultValue(BoolMap{{"MOR_FEATURE_MACRO", false}}), true},
      {"featureSet", std::string("all"), std::nullopt},
      {"Passcode", std::string("1234"), std::nullopt},
      {"configLockPassword", std::string("x"), std::nullopt},
      {"CFBundleIdentifier", std::string("other"), std::nullopt},
      {"org.brisvale.hideTitleBar", true, std::nullopt},  // keys come without the prefix
  };
  for (const Case& c : cases) {
    std::string reason;
    std::optional<RemoteSetting> s = remoteSetting(c.name, c.value, &reason);
    ASSERT_EQ(s.has_value(), c.stored.has_value()) << c.name << ": " << reason;
    if (!s) {
      EXPECT_FALSE(reason.empty()) << c.name;
      continue;
    }
    EXPECT_TRUE(s->value == *c.stored) << c.name;
    EXPECT_EQ(s->needsAgreement, c.agreement) << c.name;
  }
}

TEST(RemoteReply, FailureAndQuestionFieldsWithTheirDefaults) {
  auto failure = parseRemoteReply(R"({"newSettings":{"accountCode":"A","bogus":1,"hideTitleBar":[1]},
      "successSettings":{"remoteConfigCheckInterval":30},"responseFailRetry":1})");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->type, RemoteReply::Type::Failure);  // no responseType: a failure
  EXPECT_EQ(failure->failTitle, "Failed Communication");
  EXPECT_EQ(failure->failMessage, "No further information");
  EXPECT_EQ(failure->failCancel, "Cancel");
  EXPECT_TRUE(failure->failRetry);
  EXPECT_FALSE(failure->failExit);
  ASSERT_EQ(failure->newSettings.size(), 1u);
  EXPECT_EQ(failure->newSettings[0].name, "accountCode");
  ASSERT_EQ(failure->successSettings.size(), 1u);
  EXPECT_EQ(failure->refused.size(), 2u);  // an unknown name, an array

  auto question = parseRemoteReply(R"({"responseType":"responseQuestion","responseQuestionTitle":"Site",
      "responseQuestionText":"store 12","responseQuestionSecure":true,"responseQuestionCookie":{"n":[1,"a"]}})");
  ASSERT_TRUE(question);
  EXPECT_EQ(question->type, RemoteReply::Type::Question);
  EXPECT_EQ(question->questionTitle, "Site");
  EXPECT_EQ(question->questionText, "store 12");
  EXPECT_TRUE(question->questionSecure);
  EXPECT_EQ(question->questionCancel, "Cancel");
  EXPECT_EQ(question->questionOK, "");  // only the cancel button
  EXPECT_EQ(question->questionCookie, R"({"n":[1,"a"]})");

  auto other = parseRemoteReply(R"({"responseType":"responseTypeSomethingElse"})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->type, RemoteReply::Type::Other);
}

TEST(RemoteReply, WhatIsNotOneObjectIsRefused) {
  const std::string oversized = "{\"a\":\"" + std::string(kMaxRemoteReplySize, 'x') + "\"}";
  for (const std::string& bad : {std::string("[1,2]"), std::string("\"text\""), std::string("{not json"),
                                 std::string(""), oversized, std::string("{\"newSettings\":7}x")}) {
    std::string error;
    EXPECT_FALSE(parseRemoteReply(bad, &error)) << bad.substr(0, 40);
    EXPECT_FALSE(error.empty());
  }
  // Settings that are no objects are refused, the rest of the reply stands.
  auto r = parseRemoteReply(R"({"newSettings":[1],"successSettings":"x","responseType":"responseQuestion"})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->newSettings.empty());
  EXPECT_EQ(r->refused.size(), 2u);
  EXPECT_EQ(r->type, RemoteReply::Type::Question);
}

TEST(RemoteReply, RequestCarriesDatesAsTextAndEchoesTheCookie) {
  RemoteRequest request;
  request.deviceID = "DEV";
  request.accountCode = "ACME";
  request.allSettings = {{UserDefaults::prefixed("configLockTimeout"), int64_t{1800000000}},
                         {UserDefaults::prefixed("hideTitleBar"), true},
                         {UserDefaults::prefixed("featureSet"), BoolMap{{"MOR_FEATURE_MACRO", true}}}};
  QJsonObject first = QJsonDocument::fromJson(QByteArray::fromStdString(remoteRequestJson(request))).object();
  EXPECT_EQ(first["requestType"].toString(), "requestTypeConfig");
  EXPECT_EQ(first["deviceID"].toString(), "DEV");
  EXPECT_FALSE(first.contains("responseQuestionReplyText"));
  QJsonObject all = first["allSettings"].toObject();
  EXPECT_EQ(all["org.brisvale.configLockTimeout"].toString(), "2027-01-15 08:00:00 +0000");
  EXPECT_EQ(all["org.brisvale.hideTitleBar"].toBool(), true);
  EXPECT_EQ(all["org.brisvale.featureSet"].toObject()["MOR_FEATURE_MACRO"].toBool(), true);

  request.answer = true;
  request.replyText = "store 12";
  request.replyCanceled = true;
  request.cookie = R"({"n":[1,"a"]})";
  QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(remoteRequestJson(request))).object();
  EXPECT_EQ(answer["requestType"].toString(), "responseQuestionReply");
  EXPECT_EQ(answer["responseQuestionReplyText"].toString(), "store 12");
  EXPECT_TRUE(answer["responseQuestionReplyCanceled"].toBool());
  EXPECT_EQ(QJsonDocument(answer["responseQuestionCookie"].toObject()).toJson(QJsonDocument::Compact),
            R"({"n":[1,"a"]})");
}

TEST(RemoteReply, ACheckIsDueByTheRule) {
  const int64_t now = 1'800'000'000;
  struct Case {
    bool required;
    int64_t interval, last;
    bool due;
  } cases[] = {
      {false, 0, 0, false},             // no schedule
      {true, 0, now, true},             // required until one succeeds
      {false, -1, now, true},           // every launch
      {false, 60, now - 59 * 60, false},
      {false, 60, now - 60 * 60, true},
      {false, 60, 0, true},             // never checked: 1970
      {false, -5, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(remoteCheckDue(c.required, c.interval, c.last, now), c.due)
        << c.required << " " << c.interval << " " << now - c.last;
}

}  // namespace
}  // namespace bv
