// Call recorder of the stand-in video bridge.
#include "lib/te/vid/vid_stub.h"

namespace bv {
namespace {

bool g_record = false;

std::vector<VidCall>& log() {
  static std::vector<VidCall> calls;
  return calls;
}

}  // namespace

void vidstub_note(const char* name, int a, int b, int c, int d) {
  if (g_record) log().push_back({name, a, b, c, d});
}

void vidstub_record(bool on) { g_record = on; }
std::vector<VidCall>& vidstub_calls() { return log(); }
void vidstub_clear() { log().clear(); }

int vidstub_count(const std::string& name) {
  int n = 0;
  for (const auto& c : log()) n += c.name == name;
  return n;
}

int vidstub_count(const std::string& name, int a) {
  int n = 0;
  for (const auto& c : log()) n += c.name == name && c.a == a;
  return n;
}

}  // namespace bv
