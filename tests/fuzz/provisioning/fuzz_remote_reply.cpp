// Arbitrary bytes as a provisioning server's reply: it is read or refused, never trusted.
// Every setting that comes out passed the allow-list (checked again here), every text is
// bounded, and a question's cookie goes back into a request that is valid JSON.
#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/provisioning/remote_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto reply = bv::parseRemoteReply(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!reply) return 0;
  for (const auto* list : {&reply->newSettings, &reply->successSettings})
    for (const bv::RemoteSetting& s : *list) {
      auto again = bv::remoteSetting(s.name, s.value, nullptr);
      if (!again || !(again->value == s.value)) abort();
    }
  for (const std::string* text : {&reply->failTitle, &reply->failMessage, &reply->questionTitle, &reply->questionOK})
    if (text->size() > 4096) abort();
  bv::RemoteRequest request;
  request.answer = true;
  request.cookie = reply->questionCookie;
  const std::string body = bv::remoteRequestJson(request);
  if (!QJsonDocument::fromJson(QByteArray::fromStdString(body)).isObject()) abort();
  return 0;
}
