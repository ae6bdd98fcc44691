// The one rule for a number a person types into a field, or a file holds where a number
// belongs: decimal digits alone (no sign, no blank, nothing else), read as the number they
// write, however many leading zeros come first. The fields' own checks, the saves' checks
// and the players of stored values all read numbers by it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

struct NumberRange {
  const char* name;  // as the person knows the field
  long low, high;
  bool zeroAllowed = false;  // 0 has a meaning of its own outside the range
};

// The number text writes; nullopt when it is not digits alone, or is too long for any range.
std::optional<long> wholeNumber(std::string_view text);

// nullopt when text is a whole number in the range; else what the person is told:
// "<name> must be a number from <low> to <high>." (digits out of range, however many), and
// for anything else also what it is: ", not blank." or ", not "<text>"."
std::optional<std::string> numberProblem(const NumberRange& range, std::string_view text);

// A whole number as it is stored, so that any reader reads it as it was accepted: without
// its leading zeros ("0023" is "23", "000" is "0"). Anything else stays as it is.
std::string storedNumber(std::string_view text);

// What a stored value plays as: a whole number brought into the range (too many digits
// are the highest), anything that is not one `otherwise`.
long numberInRange(const NumberRange& range, std::string_view text, long otherwise);

}  // namespace bv
