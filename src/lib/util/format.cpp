#include "lib/util/format.h"

#include <cstring>
#include <string>

#include "lib/tedebug/trace.h"
#include "lib/util/keynames.h"

namespace bv {
namespace {

// Where characters go: a bounded buffer or a callback.
struct Sink {
  char* buffer;
  size_t size;
  FmtCallback callback;
  intptr_t context;
  size_t stored = 0;

  void put(char c) {
    if (callback) {
      callback(static_cast<unsigned char>(c), context);
    } else if (buffer && stored + 1 < size) {
      buffer[stored++] = c;
    }
  }
  void repeat(char c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
};

// The %k type letter to chname's type.
int keyType(char letter) {
  switch (letter) {
    case 'c': return 4;
    case 'd': return 2;
    case 'm': return 3;
    default: return 5;
  }
}

// A width or precision is a count of output characters: digits beyond the bound keep
// being read (so the conversion still ends where it should) but the value stops growing,
// and a negative count from "*" means none.
constexpr int kMaxField = kFmtMaxField;

int fieldDigits(const char*& f) {
  int value = 0;
  while (*f >= '0' && *f <= '9') {
    if (value <= kMaxField) value = value * 10 + (*f - '0');
    ++f;
  }
  return value > kMaxField ? kMaxField : value;
}

int fieldArgument(int value) { return value < 0 ? 0 : (value > kMaxField ? kMaxField : value); }

}  // namespace

void convradix(uint32_t value, char* out, int radix, bool isSigned) {
  char digits[34];
  int n = 0;
  char* p = out;
  if (isSigned && static_cast<int32_t>(value) < 0) {
    *p++ = '-';
    value = 0u - value;  // the magnitude, correct for the most negative value too
  }
  do {
    uint32_t d = value % static_cast<uint32_t>(radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= static_cast<uint32_t>(radix);
  } while (value != 0);
  while (n > 0) *p++ = digits[--n];
  *p = '\0';
}

int dofmtex(char* buffer, size_t size, const char* format, va_list args, FmtCallback callback,
            intptr_t context) {
  Sink sink{buffer, size, callback, context};
  va_list ap;
  va_copy(ap, args);
  const char* f = format ? format : "";
  while (*f) {
    char ch = *f++;
    if (ch == '\r') continue;
    if (ch != '%') {
      sink.put(ch);
      continue;
    }
    bool left = false, zero = false;
    if (*f == '-') { left = true; ++f; }
    if (*f == '0') { zero = true; ++f; }
    int width = 0;
    if (*f == '*') {
      width = fieldArgument(va_arg(ap, int));
      ++f;
    } else {
      width = fieldDigits(f);
    }
    int precision = 0;
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        precision = fieldArgument(va_arg(ap, int));
        ++f;
      } else {
        precision = fieldDigits(f);
      }
    }
    const char conv = *f;
    if (conv == '\0') break;  // a format ending in a bare conversion
    ++f;
    // l, F and k read one more character (never past the format's end).
    char second = '\0';
    if (conv == 'l' || conv == 'F' || conv == 'k') {
      second = *f;
      if (second) ++f;
    }

    char number[40];
    std::string keyText;
    const char* text = nullptr;
    switch (conv) {
      case 'c':
        sink.put(static_cast<char>(va_arg(ap, int)));
        continue;
      case 'd': convradix(static_cast<uint32_t>(va_arg(ap, int)), number, 10, true); text = number; break;
      case 'u': convradix(va_arg(ap, unsigned), number, 10, false); text = number; break;
      case 'o': convradix(va_arg(ap, unsigned), number, 8, false); text = number; break;
      case 'x': convradix(va_arg(ap, unsigned), number, 16, false); text = number; break;
      case 'l': {
        unsigned v = va_arg(ap, unsigned);
        switch (second) {
          case 'o': convradix(v, number, 8, false); break;
          case 'x': convradix(v, number, 16, false); break;
          case 'u': convradix(v, number, 10, false); break;
          default: convradix(v, number, 10, true); break;
        }
        text = number;
        break;
      }
      case 's':
      case 'F':
        text = va_arg(ap, const char*);
        if (!text) text = "(null)";
        break;
      case 'k': {
        int type = keyType(second);
        if (second == 'v') type = va_arg(ap, int);
        keyText = chname(va_arg(ap, int), type);
        text = keyText.c_str();
        break;
      }
      default:
        continue;  // unknown conversion: nothing, no argument
    }

    int n = static_cast<int>(strlen(text));
    if (precision > 0 && precision < n) n = precision;
    int pad = width > n ? width - n : 0;
    if (!left) sink.repeat(zero ? '0' : ' ', pad);
    for (int i = 0; i < n; ++i) sink.put(text[i]);
    if (left) sink.repeat(' ', pad);
  }
  va_end(ap);
  if (callback) return 0;
  if (buffer && size > 0) buffer[sink.stored] = '\0';
  return static_cast<int>(sink.stored);
}

int cvsprintf(char* buffer, size_t size, const char* format, va_list args) {
  return dofmtex(buffer, size, format, args, nullptr, 0);
}

int csprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = cvsprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int fprintf(FILE* file, const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  dofmtex(nullptr, 0, format, args,
          [](int ch, intptr_t context) { reinterpret_cast<std::string*>(context)->push_back(static_cast<char>(ch)); },
          reinterpret_cast<intptr_t>(&text));
  va_end(args);
  // Written up to the first NUL the output holds (a %c of 0 ends the line there).
  fputs(text.c_str(), file);
  return static_cast<int>(text.size());
}

void zzdprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TE_Trace_VA(kTraceDriverDebug, format, args);
  va_end(args);
}

}  // namespace bv
