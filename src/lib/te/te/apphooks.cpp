#include "lib/te/te/apphooks.h"

namespace bv {
namespace {

TeAppHooks& hooks() {
  static TeAppHooks table;
  return table;
}

}  // namespace

TeAppHooks te_set_app_hooks(const TeAppHooks* table) {
  TeAppHooks previous = hooks();
  hooks() = table ? *table : TeAppHooks{};
  return previous;
}

const TeAppHooks& te_app_hooks() { return hooks(); }

int comout(te* t, int byte) { return hooks().comout ? hooks().comout(t, byte) : 0; }

int bcomout(te* t, const char* bytes, int length) {
  if (!bytes || length <= 0) return 0;
  return hooks().bcomout ? hooks().bcomout(t, bytes, length) : 0;
}

void* pmopen(te* t) { return hooks().pmopen ? hooks().pmopen(t) : nullptr; }

int WritePrintJob(void* job, int byte) {
  return hooks().WritePrintJob ? hooks().WritePrintJob(job, byte) : 0;
}

void ClosePrintJob(void* job) {
  if (hooks().ClosePrintJob) hooks().ClosePrintJob(job);
}

void windowSizeChanged(te* t, int columns, int rows) {
  if (hooks().windowSizeChanged) hooks().windowSizeChanged(t, columns, rows);
}

std::string app_codepage_file_path(int ibm) {
  return hooks().app_codepage_file_path ? hooks().app_codepage_file_path(ibm) : std::string();
}

}  // namespace bv
