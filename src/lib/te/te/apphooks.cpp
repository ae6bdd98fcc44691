#include "lib/te/te/apphooks.h"

#include <chrono>

#include "lib/te/te/te.h"

namespace bv {
namespace {

const TeAppHooks kNoHooks{};

const TeAppHooks& hooks(const te* t) { return t ? t->apphooks : kNoHooks; }

}  // namespace

TeAppHooks te_set_app_hooks(te* t, const TeAppHooks* table) {
  if (!t) return TeAppHooks{};
  TeAppHooks previous = t->apphooks;
  t->apphooks = table ? *table : TeAppHooks{};
  return previous;
}

const TeAppHooks& te_app_hooks(const te* t) { return hooks(t); }

int comout(te* t, int byte) { return hooks(t).comout ? hooks(t).comout(t, byte) : 0; }

int bcomout(te* t, const char* bytes, int length) {
  if (!bytes || length <= 0) return 0;
  return hooks(t).bcomout ? hooks(t).bcomout(t, bytes, length) : 0;
}

void* pmopen(te* t) { return hooks(t).pmopen ? hooks(t).pmopen(t) : nullptr; }

int WritePrintJob(te* t, void* job, int byte) {
  return hooks(t).WritePrintJob ? hooks(t).WritePrintJob(job, byte) : 0;
}

void ClosePrintJob(te* t, void* job) {
  if (hooks(t).ClosePrintJob) hooks(t).ClosePrintJob(job);
}

void printLimitReached(te* t, const std::string& message) {
  if (hooks(t).printLimitReached) hooks(t).printLimitReached(t, message);
}

void printFileStopped(te* t, const PrintFileStopped& stop) {
  if (hooks(t).printFileStopped) hooks(t).printFileStopped(t, stop);
}

void windowSizeChanged(te* t, int columns, int rows) {
  if (hooks(t).windowSizeChanged) hooks(t).windowSizeChanged(t, columns, rows);
}

std::string app_codepage_file_path(te* t, int ibm) {
  return hooks(t).app_codepage_file_path ? hooks(t).app_codepage_file_path(ibm) : std::string();
}

int64_t te_tick_count(te* t) {
  if (hooks(t).tickCount) return hooks(t).tickCount(t);
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace bv
