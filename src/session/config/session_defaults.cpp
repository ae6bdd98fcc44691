#include "session/config/session_defaults.h"

#include <algorithm>

namespace bv {
namespace {

// A default value in each mode; "-" leaves the key out of that mode. Keys whose value
// depends on the device class are handled after the table.
struct DefaultRow {
  const char* key;
  const char* mode[3];
};

constexpr const char* kNone = "-";
constexpr const char* kByIdiom = "?";

constexpr DefaultRow kDefaults[] = {
    {"node", {"", "", ""}},
    {"commtype", {"1", "1", "1"}},
    {"sshport", {"22", "22", "22"}},
    {"port", {"23", "23", "23"}},
    {"user", {"", "", ""}},
    {"lines", {"25", "25", "25"}},
    {"col", {"80", "80", "80"}},
    {"pflines", {"40", "40", "40"}},
    {"pfcol", {"80", "80", "80"}},
    {"llines", {"25", "25", "25"}},
    {"lcol", {"80", "80", "80"}},
    {"lflines", {"25", "25", "25"}},
    {"lfcol", {"80", "80", "80"}},
    {"kbdResizeP", {"1", "1", "1"}},
    {"kbdResizeL", {"1", "1", "1"}},
    {"configType", {"2", "2", "2"}},
    {"kbdLayoutP", {kByIdiom, kByIdiom, kByIdiom}},
    {"kbdLayoutL", {kByIdiom, kByIdiom, kByIdiom}},
    {"kbdKeypadLayoutP", {kByIdiom, kByIdiom, kByIdiom}},
    {"kbdKeypadLayoutL", {kByIdiom, kByIdiom, kByIdiom}},
    {"kbdExternalLayoutP", {kByIdiom, kByIdiom, kByIdiom}},
    {"kbdExternalLayoutL", {kByIdiom, kByIdiom, kByIdiom}},
    {"emulate", {"11", "25", "23"}},
    {"kbdTransparentP", {"0", "0", "0"}},
    {"kbdTransparentL", {"1", "1", "1"}},
    {"kbdAlphaP", {".55", ".55", ".55"}},
    {"kbdAlphaL", {".55", ".55", ".55"}},
    {"maskpar", {"0", "0", "0"}},
    {"bsdel", {"0", "0", "0"}},
    {"autoreconnect", {"0", "0", "0"}},
    {"cptrxin", {"STD 437 MS-DOS Latin US", "US English", "1140 (Latin-1 w/Euro)"}},
    {"cptrxout", {"STD 437 MS-DOS Latin US", "US English", "1140 (Latin-1 w/Euro)"}},
    {"colorfg0", {"15", "15", "15"}},
    {"colorbg0", {"2", "1", "1"}},
    {"colorfg5", {kNone, "12", "12"}},
    {"colorfg6", {kNone, "8", "8"}},
    {"colorfg7", {kNone, "16", "16"}},
    {"colorfg8", {kNone, "11", "11"}},
    {"externalNLCR", {kNone, "1", "1"}},
    {"5250colfg0", {kNone, "11", "11"}},
    {"5250colfg18", {kNone, "15", "15"}},
    {"5250colfg24", {kNone, "14", "14"}},
    {"5250colfg2", {kNone, "16", "16"}},
    {"5250colfg8", {kNone, "13", "13"}},
    {"5250colfg16", {kNone, "12", "12"}},
    {"5250colfg26", {kNone, "10", "10"}},
    {"colorfg4", {"16", "16", "16"}},
    {"MBMode", {"1", "1", "1"}},
    {"CursorColor", {"15", "15", "15"}},
    {"teltermtype", {"", "", ""}},
    {"TE3270EnExAtt", {"1", "1", "1"}},
    {"preventDisconnect", {"0", "0", "0"}},
    {"scanEnter", {"1", "1", "1"}},
    {"externalKeymap", {"US English", "US English", "US English"}},
    {"sslPrivateKey", {"", "", ""}},
    {"wruchar", {"5", "5", "5"}},
    {"wru", {"", "", ""}},
    {"charset", {"0", "0", "0"}},
    {"cpdecmn", {"VT200 Multinational Mapping", "VT200 Multinational Mapping", "VT200 Multinational Mapping"}},
    {"cpdecsg", {"VT200 Special Graphics Mapping", "VT200 Special Graphics Mapping", "VT200 Special Graphics Mapping"}},
    {"cpdecvt", {"VT100 Special Graphics Mapping", "VT100 Special Graphics Mapping", "VT100 Special Graphics Mapping"}},
    {"useNewFontCalc", {"1", "1", "1"}},
    {"vt4207Mode", {"1", "1", "1"}},
    {"telnetkeepalive", {"0", "0", "0"}},
    {"kbdExternalHidesP", {"1", "1", "1"}},
    {"kbdExternalHidesL", {"1", "1", "1"}},
    {"AcceptSSHFingerprints", {"0", "0", "0"}},
};

// Values of the device-dependent keys: phone, then tablet per mode ("-": absent).
struct IdiomRow {
  const char* key;
  const char* phone[3];
  const char* tablet[3];
};

constexpr IdiomRow kIdiomDefaults[] = {
    {"kbdLayoutP", {"QWERTY.P", "QWERTY.P", "QWERTY.P"}, {"PC English.P", "3270 Portrait", "5250 Portrait"}},
    {"kbdLayoutL", {"QWERTY.L", "QWERTY.L", "QWERTY.L"}, {"PC English.L", "3270 Landscape", "5250 Landscape"}},
    {"kbdKeypadLayoutP", {kNone, kNone, kNone}, {"None", "None", "None"}},
    {"kbdKeypadLayoutL", {kNone, kNone, kNone}, {"None", "None", "None"}},
    {"kbdExternalLayoutP", {kNone, kNone, kNone}, {"None", "None", "None"}},
    {"kbdExternalLayoutL", {kNone, kNone, kNone}, {"None", "None", "None"}},
};

const char* idiomValue(const char* key, int mode, DeviceIdiom idiom) {
  for (const IdiomRow& r : kIdiomDefaults)
    if (std::string_view(r.key) == key) return idiom == DeviceIdiom::Tablet ? r.tablet[mode] : r.phone[mode];
  return kNone;
}

}  // namespace

StringDict defaultDictionaryForMode(int mode, DeviceIdiom idiom, const std::string& title) {
  if (mode != 1 && mode != 2) mode = 0;
  StringDict d;
  d.set("ConfigTitle", title);
  for (const DefaultRow& row : kDefaults) {
    const char* value = row.mode[mode];
    if (value == kByIdiom) value = idiomValue(row.key, mode, idiom);
    if (value != kNone) d.set(row.key, value);
  }
  return d;
}

std::string getNewConnectionName(const std::vector<StringDict>& loaded) {
  auto taken = [&](const std::string& title) {
    return std::any_of(loaded.begin(), loaded.end(), [&](const StringDict& c) { return c.value("ConfigTitle") == title; });
  };
  const std::string plain = "New Connection";
  if (!taken(plain)) return plain;
  for (int n = 1; n <= 97; ++n) {
    std::string candidate = plain + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
  return plain;
}

}  // namespace bv
