#include "lib/tcs/tcs.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/os/paths.h"
#include "lib/tcs/table_file.h"

namespace bv {
namespace {

constexpr int kSchemeInput = 0;
constexpr int kSchemeOutput = 1;
constexpr int kSchemeUnicode = 8;
constexpr size_t kSectionBytes = 527072;  // most of a section's lines taken
constexpr int kErrFileMissing = 1384;

struct Kind {
  size_t bytes;
  const char* suffix;
  int scheme;
};

// Kind of each table type; bytes 0 means no table.
Kind kindOf(int type) {
  switch (type) {
    case kTblInput:
    case kTblDecSpecial:
    case kTblDecMulti:
    case kTblVt100Special:
      return {256 * sizeof(uint16_t), ".cpi", kSchemeInput};
    case kTblOutput:
      return {kTcsCount, ".cpo", kSchemeOutput};
    case kTblUnicode:
      return {65536 * sizeof(uint16_t), ".uni", kSchemeUnicode};
    default:
      return {0, "", -1};
  }
}

void fillDefault(int type, void* table) {
  switch (type) {
    case kTblInput:
      memcpy(table, EMCPTOTCS.data(), sizeof(EMCPTOTCS));
      break;
    case kTblOutput:
      memcpy(table, EMTCSTOCP.data(), sizeof(EMTCSTOCP));
      break;
    case kTblDecSpecial:
      memcpy(table, VT200DSG.data(), sizeof(VT200DSG));
      break;
    case kTblDecMulti:
      memcpy(table, VT200DMN.data(), sizeof(VT200DMN));
      break;
    case kTblVt100Special:
      memcpy(table, VT100SG.data(), sizeof(VT100SG));
      break;
    case kTblUnicode:
      memset(table, 0, 65536 * sizeof(uint16_t));
      break;
    default:
      break;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number of the ".cpi"/".cpo" lines: decimal, or hexadecimal after "0x". A decimal
// number that runs into a letter a-f counts as 0.
long parseCodeNumber(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    long v = 0;
    for (int d; (d = hexDigit(*p)) >= 0 && v < 0x1000000; ++p) v = v * 16 + d;
    return v;
  }
  long v = 0;
  for (; *p >= '0' && *p <= '9' && v < 0x1000000; ++p) v = v * 10 + (*p - '0');
  if (hexDigit(*p) >= 10) return 0;
  return v;
}

// A number of the ".uni" lines: decimal, optionally negative.
long parseUniNumber(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  long v = 0;
  for (; *p >= '0' && *p <= '9' && v < 0x1000000; ++p) v = v * 10 + (*p - '0');
  return negative ? -v : v;
}

// Stores one "index = value" line by the scheme's rules; lines out of range are ignored.
void storeLine(const char* line, void* table, int scheme) {
  if (scheme == kSchemeUnicode) {
    uint16_t index = 0, value = 0;
    if (unicodeTableLine(line, &index, &value)) static_cast<uint16_t*>(table)[index] = value;
    return;
  }
  const char* p = line;
  long index = parseCodeNumber(p);
  const char* eq = strchr(p, '=');
  if (!eq) return;
  p = eq + 1;
  long value = parseCodeNumber(p);
  switch (scheme) {
    case kSchemeInput:
      if (index >= 0 && index <= 255) static_cast<uint16_t*>(table)[index] = static_cast<uint16_t>(value);
      break;
    case kSchemeOutput:
      if (index >= kTcsFirst && index <= kTcsLast)
        static_cast<uint8_t*>(table)[index - kTcsFirst] = static_cast<uint8_t>(value);
      break;
    default:
      break;
  }
}

void fillUnmapped(void* table, int scheme) {
  switch (scheme) {
    case kSchemeInput:
      memset(table, 0xFF, 256 * sizeof(uint16_t));
      break;
    case kSchemeOutput:
      memset(table, 0xFF, kTcsCount);
      break;
    case kSchemeUnicode:
      memset(table, 0, 65536 * sizeof(uint16_t));
      break;
    default:
      break;
  }
}

}  // namespace

bool unicodeTableLine(const char* line, uint16_t* index, uint16_t* value) {
  const char* p = line;
  long i = parseUniNumber(p);
  const char* eq = strchr(p, '=');
  if (!eq) return false;
  p = eq + 1;
  long v = parseUniNumber(p);
  if (i < 0 || i > 65535) return false;
  *index = static_cast<uint16_t>(i);
  *value = static_cast<uint16_t>(v);
  return true;
}

void forEachUnicodeEntry(std::string_view text,
                         const std::function<void(const std::string& section, uint16_t index, uint16_t value)>& entry) {
  readTableSections(text, kSectionBytes + 2, [&](const std::string& section, const char* line) {
    uint16_t index = 0, value = 0;
    if (unicodeTableLine(line, &index, &value)) entry(section, index, value);
  });
}

int isTCS(int code) {
  int v = static_cast<int16_t>(code);
  return v >= kTcsFirst && v <= kTcsLast;
}
int isHW(int code) {
  int v = static_cast<int16_t>(code);
  return v >= 32 && v <= 255;
}
int isVK(int code) {
  int v = static_cast<int16_t>(code);
  return v >= 455 && v <= 486;
}

int TCStoCP(int code, uint8_t* out, const uint8_t* table) {
  if (isTCS(code) && table) {
    if (out) *out = table[static_cast<int16_t>(code) - kTcsFirst];
    return 1;
  }
  if (out) *out = static_cast<uint8_t>(code & 0xFF);
  return isHW(code) ? 2 : 0;
}

int TCSlen(const uint16_t* s) {
  int n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

int getkeyTCS(uint16_t* const* keymap, int code, uint16_t* destination, int room) {
  if (destination && room > 0) destination[0] = 0;
  if (code < 0 || code > kTcsLast) return 1;
  const uint16_t* s = keymap ? keymap[code] : nullptr;
  if (!s) return 2;
  int len = TCSlen(s);
  if (!destination || len >= room) return 16;
  memcpy(destination, s, (len + 1) * sizeof(uint16_t));
  return isVK(s[0]) ? 4 : 8;
}

int tcsfread(const char* file, const char* section, void* table, int scheme) {
  if (!file || !filexists(file)) return kErrFileMissing;
  fillUnmapped(table, scheme);
  int lines = readTableSection(file, section ? section : "", kSectionBytes + 2,
                               [&](const char* line) { storeLine(line, table, scheme); });
  return lines > 0 ? 0 : 1;
}

int cpload(int scheme, const char* file, const char* section, void* table) {
  return tcsfread(file, section, table, scheme) == 0 ? 0 : 3;
}

void* TCSLoadTbl(int type, const char* file, const char* name) {
  Kind kind = kindOf(type);
  if (kind.bytes == 0) return nullptr;
  std::string section(name ? name : "");
  if (section.size() > 259) section.resize(259);
  // A name with an extension is the section name itself.
  size_t dot = section.rfind('.');
  if (dot == std::string::npos || dot + 1 == section.size()) section += kind.suffix;
  void* table = malloc(kind.bytes);
  if (!table) return nullptr;
  if (!file || !*file || cpload(kind.scheme, file, section.c_str(), table) != 0) fillDefault(type, table);
  return table;
}

uint16_t* TCSBuildReverse(const uint16_t* unitcs) {
  if (!unitcs) return nullptr;
  auto* reverse = static_cast<uint16_t*>(calloc(kTcsReverseCount, sizeof(uint16_t)));
  if (!reverse) return nullptr;
  // Downwards, so the lowest character of a code is its own: a code-page file may send
  // further characters to a code (the nearest character it has for one it lacks).
  for (int u = 65535; u > 0; --u) {
    int code = unitcs[u];
    if (code >= kTcsFirst && code < kTcsFirst + kTcsReverseCount) reverse[code - kTcsFirst] = static_cast<uint16_t>(u);
  }
  return reverse;
}

int TCSFreeTbl(void* table) {
  free(table);
  return 0;
}

}  // namespace bv
