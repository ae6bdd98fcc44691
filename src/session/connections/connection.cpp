#include "session/connections/connection.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "session/config/mordict.h"
#include "lib/pgl/dialogs.h"
#include "lib/te/te/emulations.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

constexpr int kMessageSize = 1024;

// Writing to a socket the host has closed must fail with EPIPE instead of ending the
// process. Only async-signal-safe work happens here: the trace line is written by the
// write path that gets the EPIPE.
void nullPipeHandler(int) {}

void installPipeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = nullPipeHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
  });
}

std::string formatMessage(const char* format, va_list args) {
  char buffer[kMessageSize];
  vsnprintf(buffer, sizeof buffer, format ? format : "", args);
  return buffer;
}

}  // namespace

void wipeSecret(std::string& secret) {
  secret.resize(secret.capacity());  // within the capacity: the buffer stays where it is
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void wipeSecret(char* secret) {
  if (secret) explicit_bzero(secret, strlen(secret));
}

const char* emulateTermName(int emulate) {
  if (emulate < 0 || emulate >= kEmulateCount || !emulateTermNames[emulate]) return "";
  return emulateTermNames[emulate];
}

MorConnection::MorConnection() { installPipeHandler(); }

MorConnection::~MorConnection() {
  wipeSecret(password);
  wipeSecret(secretEcho_);
}

void MorConnection::ExpectSecretEcho(const void* bytes, int length) {
  // A password is short: its echo is looked for in the first bytes only.
  constexpr size_t kEchoWatch = 256;
  if (!bytes || length <= 0) return;
  size_t room = secretEcho_.size() < kEchoWatch ? kEchoWatch - secretEcho_.size() : 0;
  secretEcho_.append(static_cast<const char*>(bytes), std::min(room, static_cast<size_t>(length)));
}

void MorConnection::TraceReceived(const char* title, const void* bytes, int length, bool dump) {
  const auto* data = static_cast<const char*>(bytes);
  int echo = 0;
  while (echo < length && static_cast<size_t>(echo) < secretEcho_.size() &&
         data[echo] == secretEcho_[static_cast<size_t>(echo)])
    ++echo;
  if (echo == length && static_cast<size_t>(echo) < secretEcho_.size()) {
    // All of it was echo, and the rest may come with the next read.
    explicit_bzero(secretEcho_.data(), static_cast<size_t>(echo));
    secretEcho_.erase(0, static_cast<size_t>(echo));
  } else if (length > 0) {
    wipeSecret(secretEcho_);  // the echo is complete, or the host sent something else
  }
  lastReadEcho_ = echo;
  if (!dump) return;
  if (echo > 0) TE_Trace(kTraceReceived, "%s: %d bytes (the host's echo of a secret, not shown)\n", title, echo);
  if (echo < length) TE_Trace_Data(kTraceReceived, title, data + echo, length - echo);
}

void MorConnection::Release() {
  if (--refs_ == 0) delete this;
}

void MorConnection::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatMessage(format, args);
  va_end(args);
  TE_Trace(kTraceConnection, "%s", text.c_str());
}

void MorConnection::ShowError(bool fatal, const char* format, ...) {
  Hold hold(this);
  va_list args;
  va_start(args, format);
  std::string message = formatMessage(format, args);
  va_end(args);
  if (fatal) fatalReported_ = true;
  inDialog = true;
  TE_Trace(kTraceConnection, "%s ERROR: %s\n", fatal ? "FATAL" : "", message.c_str());
  winshowfatalerror(pglContext, fatal ? 1 : 0, message.c_str());
  inDialog = false;
}

std::string MorConnection::Entry(const char* title, bool secure, const char* toggleLabel, const char* format, ...) {
  Hold hold(this);
  cancelled = false;
  toggled = false;
  inDialog = true;
  va_list args;
  va_start(args, format);
  std::string message = formatMessage(format, args);
  va_end(args);
  int flags = 0;
  char* answer = wingetentry(pglContext, title, secure ? 1 : 0, message.c_str(), toggleLabel, &flags);
  std::string text;
  if (answer && flags) {
    toggled = (flags & 2) != 0;
    text = answer;
  } else {
    cancelled = true;
  }
  if (secure) wipeSecret(answer);  // the caller wipes its own copy
  free(answer);
  inDialog = false;
  return text;
}

bool MorConnection::AlertYesNo(const char* title, const char* format, ...) {
  Hold hold(this);
  inDialog = true;
  va_list args;
  va_start(args, format);
  std::string message = formatMessage(format, args);
  va_end(args);
  int yes = winshowyesno(pglContext, title, message.c_str());
  inDialog = false;
  return yes == 1;
}

int MorConnection::ContinueConnection() { return 0; }

void MorConnection::setWriteWatch(int descriptor) {
  if (descriptor == writeWatch_) return;
  writeWatch_ = descriptor;
  if (onWriteWatch) onWriteWatch(descriptor);
}

void MorConnection::reportOutputOverflow() {
  TE_Trace(kTraceConnection, "Comout: more than %zu bytes wait for the host, connection ended\n", kMaxPendingOutput);
  ShowError(true, "The host has stopped reading: more than %zu MiB of output waits to be sent. The connection is closed.",
            kMaxPendingOutput >> 20);
}

void MorConnection::UseDictionary(MorDict* dictionary) {
  dict = dictionary;
  if (!dictionary) return;
  user = dictionary->stringValueForKey("user");
  node = dictionary->stringValueForKey("node");
  port = dictionary->intValueForKey("port");
  lines = dictionary->intValueForKey("lines");
  col = dictionary->intValueForKey("col");
  emulate = dictionary->intValueForKey("emulate");
  teltermtype = dictionary->stringValueForKey("teltermtype");
}

int MorConnection::IsConnected() { return 0; }

int MorConnection::HasData() { return 0; }

std::string MorConnection::GetEmName() {
  if (!teltermtype.empty()) return teltermtype;
  std::string name = emulateTermName(emulate);
  if (name.empty()) return "unknown";
  for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return name;
}

int MorConnection::KeepAliveCheck() { return 0; }

}  // namespace bv
