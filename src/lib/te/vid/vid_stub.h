// Call recorder of the stand-in video bridge (vid_stub.cpp), for tests.
#pragma once

#include <string>
#include <vector>

namespace bv {

struct VidCall {
  std::string name;
  int a = 0, b = 0, c = 0, d = 0;
};

// Recording is off until a test switches it on; the log is kept until cleared. Only the
// stand-in records; the recorder itself links with either bridge, so that a test that
// merely switches it off builds with the painting pipeline too.
void vidstub_note(const char* name, int a, int b, int c, int d);
void vidstub_record(bool on);
std::vector<VidCall>& vidstub_calls();
void vidstub_clear();
// Number of recorded calls of one function (and, when given, with first argument a).
int vidstub_count(const std::string& name);
int vidstub_count(const std::string& name, int a);

}  // namespace bv
