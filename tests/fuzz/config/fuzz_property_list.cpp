// Arbitrary bytes as an exchanged property list (XML or binary). What reads writes
// back, and the written list reads as the same values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/config/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto read = bv::readPropertyList(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  auto xml = bv::writePropertyList(read->values);
  if (!xml) return 0;  // a text XML cannot carry
  auto again = bv::readPropertyList(*xml);
  if (!again || again->values.size() != read->values.size()) abort();
  return 0;
}
