#include "session/config/setting_ranges.h"

#include "lib/util/config_key.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace bv {
namespace {

constexpr int kMaxBorderPoints = 4096;  // wider than any screen

constexpr SettingRange kRanges[] = {
    // Border offsets of the character screen, in points.
    {"offsetLeft", 0, kMaxBorderPoints, OutOfRange::Clamp},
    {"offsetRight", 0, kMaxBorderPoints, OutOfRange::Clamp},
    {"offsetTop", 0, kMaxBorderPoints, OutOfRange::Clamp},
    {"offsetBottom", 0, kMaxBorderPoints, OutOfRange::Clamp},
    // Palette numbers.
    {"colorfg0", 1, 16, OutOfRange::Refuse},
    {"colorbg0", 1, 16, OutOfRange::Refuse},
    {"colorfg4", 1, 16, OutOfRange::Refuse},
    {"colorfg5", 1, 16, OutOfRange::Refuse},
    {"colorfg6", 1, 16, OutOfRange::Refuse},
    {"colorfg7", 1, 16, OutOfRange::Refuse},
    {"colorfg8", 1, 16, OutOfRange::Refuse},
    {"CursorColor", 1, 16, OutOfRange::Refuse},
    {"5250colfg0", 1, 16, OutOfRange::Refuse},
    {"5250colfg2", 1, 16, OutOfRange::Refuse},
    {"5250colfg8", 1, 16, OutOfRange::Refuse},
    {"5250colfg16", 1, 16, OutOfRange::Refuse},
    {"5250colfg18", 1, 16, OutOfRange::Refuse},
    {"5250colfg24", 1, 16, OutOfRange::Refuse},
    {"5250colfg26", 1, 16, OutOfRange::Refuse},
    // Terminal models of the IBM engines.
    {"em3270idx", 0, 3, OutOfRange::Refuse},
    {"em5250idx", 0, 2, OutOfRange::Refuse},
    // Printer slots: the stop mode is the value + 1, of the bits 0x01 and 0x02; the
    // pause is in seconds.
    {"PrintStop", -1, 2, OutOfRange::Refuse, true},
    {"printpause", 0, 99999, OutOfRange::Clamp, true},
    // The time-out of a held print job, in seconds (a printer configuration's).
    {"spoolPrintTimeoutValue", 1, 99999, OutOfRange::Clamp},
    // Connections.
    {"port", 1, 65535, OutOfRange::Refuse},
    {"sshport", 1, 65535, OutOfRange::Refuse},
    {"telnetkeepalive", 0, 3600, OutOfRange::Clamp},
};

bool matches(const SettingRange& r, std::string_view key) {
  if (sameConfigKey(r.key, key)) return true;
  if (!r.printerSlots || key.size() != r.key.size() + 1) return false;
  char slot = key.back();
  return slot >= '2' && slot <= '6' && sameConfigKey(r.key, key.substr(0, r.key.size()));
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

const SettingRange* settingRange(std::string_view key) {
  for (const SettingRange& r : kRanges)
    if (matches(r, key)) return &r;
  return nullptr;
}

int settingInRange(std::string_view key, int value) {
  const SettingRange* r = settingRange(key);
  if (!r || (value >= r->low && value <= r->high)) return value;
  return r->outside == OutOfRange::Clamp ? std::clamp(value, r->low, r->high) : 0;
}

int leadingNumber(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && isSpace(*p)) ++p;
  bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  while (p < end && *p == '0') ++p;  // leading zeros, however many
  if (p == end || *p < '0' || *p > '9') return 0;
  int value = 0;
  if (std::from_chars(p, end, value).ec == std::errc::result_out_of_range) return negative ? INT_MIN : INT_MAX;
  return negative ? -value : value;
}

}  // namespace bv
