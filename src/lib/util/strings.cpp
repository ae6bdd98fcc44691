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

}  // namespace bv
