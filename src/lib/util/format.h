// The system's own format engine (no floating point) and the output built on it.
//
// It knows c, d, u, o, x, l with o/x/u/other, s, F and k; every other conversion,
// "%%" included, produces nothing and takes no argument. Unlike printf, a precision
// cuts numbers too, and zero padding goes in front of a minus sign. The buffer forms
// take the buffer's size and never store past it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bv {

// Widths and precisions are clamped to this many characters, whether written as digits
// or given by "*"; a negative "*" value counts as none (no padding, no cut).
constexpr int kFmtMaxField = 4096;

// Per-character sink: receives each output character and the caller's context.
using FmtCallback = void (*)(int ch, intptr_t context);

// Formats into buffer (size bytes, NUL-terminated, never overrun) or, when callback is
// given, into the callback (the buffer is untouched). Returns the number of characters
// stored in the buffer, not counting the NUL; 0 in callback mode.
int dofmtex(char* buffer, size_t size, const char* format, va_list args, FmtCallback callback,
            intptr_t context);
int cvsprintf(char* buffer, size_t size, const char* format, va_list args);
int csprintf(char* buffer, size_t size, const char* format, ...);

// The system's fprintf: formats with this engine and writes the characters up to the
// first NUL the output holds; returns the whole formatted length. It lives in bv so it
// never replaces the C library's fprintf for other code.
int fprintf(FILE* file, const char* format, ...);

// Digits of value in the radix (lower-case letters above 9), with "-" for a negative
// value when isSigned. out needs 34 bytes for radix 2, 12 for radix 8 or above.
void convradix(uint32_t value, char* out, int radix, bool isSigned);

// Debug print of the driver loader: a trace message under mask 0x20000000, formatted
// by the trace facility's rules.
void zzdprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bv
