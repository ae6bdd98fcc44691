#include "lib/util/strings.h"

#include <cstring>

namespace bv {

int any(int ch, const char* s) {
  for (; s && *s; ++s)
    if (*s == static_cast<char>(ch)) return 1;
  return 0;
}

char* convup(char* source, char* destination) {
  char* out = destination ? destination : source;
  size_t i = 0;
  for (; source[i]; ++i) out[i] = static_cast<char>(TOupper(static_cast<unsigned char>(source[i])));
  out[i] = '\0';
  return out;
}

int digitTOint(int ch) { return ISdigit(ch) ? ch - '0' : TOupper(ch) - 55; }

int ISblank(int ch) { return ch == ' ' || ch == '\t'; }

int ISdigit(int ch) { return ch >= '0' && ch <= '9'; }

int ISxdigit(int ch) { return ISdigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

long latoi(const char* s) {
  if (!s) return 0;
  while (ISblank(*s)) ++s;
  bool negative = *s == '-';
  if (negative) ++s;
  unsigned long v = 0;
  while (ISdigit(*s)) v = v * 10 + static_cast<unsigned long>(*s++ - '0');
  return negative ? -static_cast<long>(v) : static_cast<long>(v);
}

const char* lright(const char* s, int ch) { return s ? strrchr(s, ch) : nullptr; }

const char* lleft(const char* s, int ch) { return s ? strchr(s, ch) : nullptr; }

const char* left(const char* s, int ch) { return lleft(s, ch); }

int TOlower(int ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; }

int TOupper(int ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; }

char* strzcpy(char* destination, const char* source, int n) {
  if (n < 1) return destination;  // no room even for the NUL
  int i = 0;
  for (; source && i < n - 1 && source[i]; ++i) destination[i] = source[i];
  destination[i] = '\0';
  return destination;
}

char* lstrzcpy(char* destination, const char* source, int n) { return strzcpy(destination, source, n); }

int min(int a, int b) { return a < b ? a : b; }

int max(int a, int b) { return a > b ? a : b; }

int prefix(const char* first, const char* second) {
  size_t n = strlen(first);
  return strncmp(first, second, n) == 0 ? 1 : 0;
}

void appendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x110000) {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string groupedCount(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

size_t utf8SequenceAt(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xE1 && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else return 0;
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

uint32_t utf8CharacterAt(std::string_view s, size_t i, size_t n) {
  const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (n) {
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    case 4: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    default: return b(0);
  }
}

bool isHiddenCharacter(uint32_t c) {
  // The controls, the two separators, and every format character (general category Cf).
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kHidden[] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
      {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
  };
  for (const Range& r : kHidden)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool isUtf8(std::string_view s) {
  for (size_t i = 0, n; i < s.size(); i += n)
    if ((n = utf8SequenceAt(s, i)) == 0) return false;
  return true;
}

std::string utf8OrWindows1252(std::string_view bytes) {
  if (isUtf8(bytes)) return std::string(bytes);
  // 0x80 to 0x9F; the unassigned bytes keep their own number.
  static constexpr uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (unsigned char c : bytes) appendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
  return out;
}

std::string utf8FromFileText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8OrWindows1252(bytes.substr(3));
  const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
  if (!little && !big) return utf8OrWindows1252(bytes);
  constexpr uint32_t kReplacement = 0xFFFD;
  const auto unit = [&](size_t i) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return little ? (b << 8 | a) : (a << 8 | b);
  };
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  size_t i = 2;
  for (; i + 1 < bytes.size(); i += 2) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, u >= 0xD800 && u < 0xE000 ? kReplacement : u);
  }
  if (i < bytes.size()) appendUtf8(out, kReplacement);  // a last odd byte
  return out;
}

}  // namespace bv
