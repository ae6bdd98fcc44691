// The ranges of the numeric settings of a session configuration. A configuration (a file,
// a received one) keeps whatever number it holds; the session reads each number into
// its setting's range before any use, so no setting's arithmetic meets a number it was
// not made for.
#pragma once

#include <string_view>

namespace bv {

// What a number outside its setting's range reads as.
enum class OutOfRange {
  Clamp,   // the nearer end of the range (a size, a time, a distance)
  Refuse,  // 0, as a missing key reads (a choice from a list, a colour number)
};

struct SettingRange {
  std::string_view key;
  int low, high;
  OutOfRange outside;
  bool printerSlots = false;  // also the key with the slot suffixes "2" to "6"
};

// The setting's range, or null for a key without one. Keys match without regard to case.
const SettingRange* settingRange(std::string_view key);

// value as the session uses it: unchanged within the key's range and for a key without
// one, else clamped or refused as the key's range says.
int settingInRange(std::string_view key, int value);

// The number text begins with, read as the C library's atoi reads it (blanks, a sign,
// the digits up to the first other character; 0 when there are none), except that any
// number of leading zeros is read and a number beyond an int reads as the int's limit
// on its side (INT_MAX or INT_MIN), never as a cut or wrapped part of it.
int leadingNumber(std::string_view text);

}  // namespace bv
