// The provisioning server's protocol without the network: the request's JSON body and a
// reply read into what it asks for. Every value a server sends is checked here: settings
// go through an allow-list with their types and ranges, texts are bounded, and anything
// else (arrays, nested objects, a top level that is not an object) is refused rather
// than trusted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/settings/user_defaults.h"

namespace bv {

// A reply larger than this is not read.
inline constexpr size_t kMaxRemoteReplySize = 1024 * 1024;

// One setting a server asked to store: its name (unprefixed), the value to store, and
// whether the person has to agree first (the server's address, the feature switches).
struct RemoteSetting {
  std::string name;
  DefaultValue value;
  bool needsAgreement = false;
};

struct RemoteReply {
  enum class Type { Failure, Question, Other };
  Type type = Type::Failure;
  std::vector<RemoteSetting> newSettings, successSettings;
  // Settings not taken, as "name: reason".
  std::vector<std::string> refused;
  // A failure.
  std::string failTitle = "Failed Communication";
  std::string failMessage = "No further information";
  std::string failCancel = "Cancel";
  bool failRetry = false, failExit = false;
  // A question.
  std::string questionTitle, questionMessage;
  std::optional<std::string> questionText;
  bool questionSecure = false;
  std::string questionCancel = "Cancel";
  std::string questionOK;  // empty: only the cancel button
  std::optional<std::string> questionCookie;  // the cookie as compact JSON, echoed unchanged
};

// The reply of a status 200 "application/json"; nothing (with the reason) when it is not
// one JSON object, which the exchange treats as a complete failure.
std::optional<RemoteReply> parseRemoteReply(std::string_view json, std::string* error = nullptr);

// A setting a server may store, as it would be stored; nothing with the reason otherwise.
std::optional<RemoteSetting> remoteSetting(const std::string& name, const DefaultValue& value, std::string* reason);

// The fields of one request; "allSettings" is the app-wide settings, with the dates among
// them sent as text.
struct RemoteRequest {
  std::string deviceID, bundleID, version, versionString, accountCode;
  std::map<std::string, DefaultValue> allSettings;
  bool answer = false;  // "responseQuestionReply", else "requestTypeConfig"
  std::string replyText;
  bool replyCanceled = false;
  std::optional<std::string> cookie;  // compact JSON
};
std::string remoteRequestJson(const RemoteRequest& request);

// The settings stored as dates (whole seconds since 1970).
bool isDateSetting(const std::string& prefixedKey);
// A date as its text: "2026-12-13 12:00:00 +0000".
std::string dateText(int64_t seconds);

// Whether a check is due: required, an interval of -1, or an interval of n > 0 minutes
// passed since the last successful check (whole seconds since 1970).
bool remoteCheckDue(bool required, int64_t intervalMinutes, int64_t lastCheck, int64_t now);

}  // namespace bv
