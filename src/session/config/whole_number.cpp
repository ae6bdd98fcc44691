#include "session/config/whole_number.h"

#include <algorithm>
#include <charconv>

#include "session/config/file_store.h"

namespace bv {

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<long> wholeNumber(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<std::string> numberProblem(const NumberRange& range, std::string_view text) {
  const std::optional<long> n = wholeNumber(text);
  if (n && ((*n == 0 && range.zeroAllowed) || (*n >= range.low && *n <= range.high))) return std::nullopt;
  const std::string message = std::string(range.name) + " must be a number from " + std::to_string(range.low) +
                              " to " + std::to_string(range.high);
  if (allDigits(text)) return message + ".";
  if (text.find_first_not_of(" \t") == std::string_view::npos) return message + ", not blank.";
  return message + ", not \"" + MorFileHandler::shownName(text) + "\".";
}

std::string storedNumber(std::string_view text) {
  if (!allDigits(text)) return std::string(text);
  const size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(text.substr(first));
}

long numberInRange(const NumberRange& range, std::string_view text, long otherwise) {
  if (!allDigits(text)) return otherwise;
  const std::optional<long> n = wholeNumber(text);
  if (!n) return range.high;  // more digits than any number here
  if (*n == 0 && range.zeroAllowed) return 0;
  return std::clamp(*n, range.low, range.high);
}

}  // namespace bv
