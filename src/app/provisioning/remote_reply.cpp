#include "app/provisioning/remote_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <ctime>

namespace bv {
namespace {

constexpr size_t kMaxText = 4096;

enum class Kind { Boolean, Integer, Text, HttpsAddress, DigitsDate, FeatureSet };
struct Allowed {
  const char* name;
  Kind kind;
  int64_t low = 0, high = 0;
  bool needsAgreement = false;
};

// What a provisioning server may set, and how each value is kept.
constexpr Allowed kAllowed[] = {
    {"remoteConfigURL", Kind::HttpsAddress, 0, 0, true},
    {"remoteConfigRequired", Kind::Boolean},
    {"remoteConfigCheckInterval", Kind::Integer, -1, 525600},
    {"remoteConfigLastCheckDate", Kind::DigitsDate},
    {"accountCode", Kind::Text},
    {"allowUserRemoteConfig", Kind::Boolean},
    {"featureSet", Kind::FeatureSet, 0, 0, true},
    {"hideTitleBar", Kind::Boolean},
    {"idleTimeoutEnabled", Kind::Boolean},
    {"backgroundOperation", Kind::Boolean},
    {"backgroundAdvOperation", Kind::Boolean},
    {"passcodeTimeoutIndex", Kind::Integer, 0, 4},
    {"configLockTimeoutIndex", Kind::Integer, 0, 4},
};

bool plainText(const std::string& s) {
  if (s.size() > kMaxText) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::optional<int64_t> integerOf(const DefaultValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* d = std::get_if<double>(&v); d && std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9e15)
    return static_cast<int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v); s && !s->empty() && s->size() < 19) {
    size_t start = (*s)[0] == '-' ? 1 : 0;
    if (start == s->size() || s->find_first_not_of("0123456789", start) != std::string::npos) return std::nullopt;
    return std::stoll(*s);
  }
  return std::nullopt;
}

// A boolean from a boolean, a number or the usual texts ("0" is false, not a text).
std::optional<bool> booleanOf(const DefaultValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    static const std::pair<const char*, bool> kTexts[] = {{"true", true}, {"YES", true},  {"yes", true},
                                                           {"false", false}, {"NO", false}, {"no", false}};
    for (const auto& [text, value] : kTexts)
      if (*s == text) return value;
  }
  auto n = integerOf(v);
  if (!n) return std::nullopt;
  return *n != 0;
}

std::optional<DefaultValue> valueOf(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Bool:
      return DefaultValue(v.toBool());
    case QJsonValue::Double: {
      double d = v.toDouble();
      if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9e15) return DefaultValue(static_cast<int64_t>(d));
      return DefaultValue(d);
    }
    case QJsonValue::String:
      return DefaultValue(v.toString().toStdString());
    case QJsonValue::Object: {
      BoolMap map;
      const QJsonObject o = v.toObject();
      for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isBool() && !it.value().isDouble()) return std::nullopt;
        map[it.key().toStdString()] = it.value().isBool() ? it.value().toBool() : it.value().toDouble() != 0;
      }
      return DefaultValue(std::move(map));
    }
    default:
      return std::nullopt;
  }
}

std::string compactJson(const QJsonValue& v) {
  QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  return text.mid(1, text.size() - 2).toStdString();  // without the array's brackets
}

QJsonValue jsonOf(const std::string& key, const DefaultValue& v) {
  if (isDateSetting(key)) {
    if (auto n = integerOf(v)) return QString::fromStdString(dateText(*n));
  }
  return std::visit(
      [](const auto& x) -> QJsonValue {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) return x;
        else if constexpr (std::is_same_v<T, int64_t>) return static_cast<qint64>(x);
        else if constexpr (std::is_same_v<T, double>) return x;
        else if constexpr (std::is_same_v<T, std::string>) return QString::fromStdString(x);
        else {
          QJsonObject o;
          for (const auto& [name, on] : x) o[QString::fromStdString(name)] = on;
          return o;
        }
      },
      v);
}

void readSettings(const QJsonObject& reply, const char* field, std::vector<RemoteSetting>& into,
                  std::vector<std::string>& refused) {
  const QJsonValue v = reply.value(field);
  if (v.isUndefined()) return;
  if (!v.isObject()) {
    refused.push_back(std::string(field) + ": not an object");
    return;
  }
  const QJsonObject o = v.toObject();
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string name = it.key().toStdString();
    std::string reason = "a kind of value settings never hold";
    std::optional<DefaultValue> value = valueOf(it.value());
    std::optional<RemoteSetting> setting;
    if (value) setting = remoteSetting(name, *value, &reason);
    if (setting)
      into.push_back(std::move(*setting));
    else
      refused.push_back(name + ": " + reason);
  }
}

std::string textOr(const QJsonObject& o, const char* field, const std::string& fallback) {
  const QJsonValue v = o.value(field);
  if (!v.isString()) return fallback;
  std::string s = v.toString().toStdString();
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s.empty() ? fallback : s;
}

bool flagOf(const QJsonObject& o, const char* field) {
  const QJsonValue v = o.value(field);
  if (v.isUndefined()) return false;
  std::optional<DefaultValue> value = valueOf(v);
  std::optional<bool> b = value ? booleanOf(*value) : std::nullopt;
  return b.value_or(false);
}

}  // namespace

std::optional<RemoteSetting> remoteSetting(const std::string& name, const DefaultValue& value, std::string* reason) {
  auto refuse = [&](const char* why) -> std::optional<RemoteSetting> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  const Allowed* allowed = nullptr;
  for (const Allowed& a : kAllowed)
    if (name == a.name) allowed = &a;
  if (!allowed) return refuse("not a setting a server may change");
  RemoteSetting s{name, value, allowed->needsAgreement};
  switch (allowed->kind) {
    case Kind::Boolean: {
      auto b = booleanOf(value);
      if (!b) return refuse("not a boolean");
      s.value = *b;  // kept a boolean, whatever it came as
      return s;
    }
    case Kind::Integer: {
      auto n = integerOf(value);
      if (!n || *n < allowed->low || *n > allowed->high) return refuse("out of range");
      s.value = *n;
      return s;
    }
    case Kind::DigitsDate: {
      auto n = integerOf(value);
      if (!n || *n < 0) return refuse("not a date");
      s.value = std::to_string(*n);
      return s;
    }
    case Kind::Text: {
      const auto* t = std::get_if<std::string>(&value);
      if (!t || !plainText(*t)) return refuse("not a plain text");
      return s;
    }
    case Kind::HttpsAddress: {
      const auto* t = std::get_if<std::string>(&value);
      if (!t || !plainText(*t) || t->find(' ') != std::string::npos) return refuse("not an address");
      if (!t->empty() && t->rfind("https://", 0) != 0) return refuse("not an https address");
      return s;
    }
    case Kind::FeatureSet:
      if (!std::holds_alternative<BoolMap>(value)) return refuse("not a set of switches");
      return s;
  }
  return refuse("not a setting a server may change");
}

std::optional<RemoteReply> parseRemoteReply(std::string_view json, std::string* error) {
  if (json.size() > kMaxRemoteReplySize) {
    if (error) *error = "the reply is too large";
    return std::nullopt;
  }
  QJsonParseError parseError{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    if (error) *error = parseError.errorString().toStdString();
    return std::nullopt;
  }
  if (!doc.isObject()) {
    if (error) *error = "the reply is not a JSON object";
    return std::nullopt;
  }
  const QJsonObject o = doc.object();
  RemoteReply r;
  readSettings(o, "newSettings", r.newSettings, r.refused);
  readSettings(o, "successSettings", r.successSettings, r.refused);
  const QJsonValue type = o.value("responseType");
  if (type.isUndefined() || type.toString() == "responseTypeFail")
    r.type = RemoteReply::Type::Failure;
  else if (type.toString() == "responseQuestion")
    r.type = RemoteReply::Type::Question;
  else
    r.type = RemoteReply::Type::Other;
  r.failTitle = textOr(o, "responseFailTitle", r.failTitle);
  r.failMessage = textOr(o, "responseFailMessage", r.failMessage);
  r.failCancel = textOr(o, "responseFailCancel", r.failCancel);
  r.failRetry = flagOf(o, "responseFailRetry");
  r.failExit = flagOf(o, "responseFailExit");
  r.questionTitle = textOr(o, "responseQuestionTitle", "");
  r.questionMessage = textOr(o, "responseQuestionMessage", "");
  if (o.value("responseQuestionText").isString()) r.questionText = textOr(o, "responseQuestionText", "");
  r.questionSecure = flagOf(o, "responseQuestionSecure");
  r.questionCancel = textOr(o, "responseQuestionCancel", "Cancel");
  r.questionOK = textOr(o, "responseQuestionOK", "");
  const QJsonValue cookie = o.value("responseQuestionCookie");
  if (!cookie.isUndefined()) {
    std::string text = compactJson(cookie);
    if (text.size() <= kMaxText) r.questionCookie = std::move(text);
  }
  return r;
}

std::string remoteRequestJson(const RemoteRequest& request) {
  QJsonObject o;
  o["deviceID"] = QString::fromStdString(request.deviceID);
  o["bundleID"] = QString::fromStdString(request.bundleID);
  o["version"] = QString::fromStdString(request.version);
  o["versionString"] = QString::fromStdString(request.versionString);
  o["accountCode"] = QString::fromStdString(request.accountCode);
  QJsonObject all;
  for (const auto& [key, value] : request.allSettings) all[QString::fromStdString(key)] = jsonOf(key, value);
  o["allSettings"] = all;
  o["requestType"] = request.answer ? "responseQuestionReply" : "requestTypeConfig";
  if (request.answer) {
    o["responseQuestionReplyText"] = QString::fromStdString(request.replyText);
    o["responseQuestionReplyCanceled"] = request.replyCanceled;
    if (request.cookie) {
      const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + *request.cookie + "]"));
      if (doc.isArray() && !doc.array().isEmpty()) o["responseQuestionCookie"] = doc.array().first();
    }
  }
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

bool isDateSetting(const std::string& prefixedKey) {
  return prefixedKey == UserDefaults::prefixed("configLockTimeout") ||
         prefixedKey == UserDefaults::prefixed("passcodeTimeout");
}

std::string dateText(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm{};
  if (!gmtime_r(&t, &tm)) return std::to_string(seconds);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}

bool remoteCheckDue(bool required, int64_t intervalMinutes, int64_t lastCheck, int64_t now) {
  if (required || intervalMinutes == -1) return true;
  if (intervalMinutes <= 0) return false;
  return lastCheck + intervalMinutes * 60 <= now;
}

}  // namespace bv
