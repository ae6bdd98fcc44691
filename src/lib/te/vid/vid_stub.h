// The recording stand-in video bridge (vid_stub.cpp), for tests: a record that uses it
// keeps the video fields the engine reads back and has its video calls recorded; no
// pixels are drawn. Only tests link it (bv_te_vidstub).
#pragma once

#include <string>
#include <vector>

namespace bv {

struct te;

// Makes the record paint through the stand-in (before VidInit).
void vidstub_use(te* t);

struct VidCall {
  std::string name;
  int a = 0, b = 0, c = 0, d = 0;
};

// Recording is off until a test switches it on; the log is kept until cleared. Only
// records that use the stand-in are recorded.
void vidstub_note(const char* name, int a, int b, int c, int d);
void vidstub_record(bool on);
std::vector<VidCall>& vidstub_calls();
void vidstub_clear();
// Number of recorded calls of one function (and, when given, with first argument a).
int vidstub_count(const std::string& name);
int vidstub_count(const std::string& name, int a);

}  // namespace bv
