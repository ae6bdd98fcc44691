// Call recorder of the stand-in video bridge (vid_stub.cpp), for tests.
#pragma once

#include <string>
#include <vector>

namespace bv {

struct VidCall {
  std::string name;
  int a = 0, b = 0, c = 0, d = 0;
};

// Recording is off until a test switches it on; the log is kept until cleared.
void vidstub_record(bool on);
std::vector<VidCall>& vidstub_calls();
void vidstub_clear();
// Number of recorded calls of one function (and, when given, with first argument a).
int vidstub_count(const std::string& name);
int vidstub_count(const std::string& name, int a);

}  // namespace bv
