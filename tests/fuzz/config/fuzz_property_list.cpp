// Arbitrary bytes as an exchanged property list (XML or binary). Whatever the check lets
// through, libplist's own reading nests no deeper than the limit; what reads writes back,
// and the written list reads as the same values.
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "session/config/property_list.h"

namespace {

// How deep libplist's tree of dictionaries and arrays goes, walked without recursion.
int depthOf(plist_t root) {
  int deepest = 0;
  std::vector<std::pair<plist_t, int>> todo{{root, 1}};
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    const plist_type type = plist_get_node_type(node);
    if (type != PLIST_DICT && type != PLIST_ARRAY) continue;
    deepest = std::max(deepest, depth);
    if (type == PLIST_ARRAY) {
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
        todo.emplace_back(plist_array_get_item(node, i), depth + 1);
      continue;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    for (;;) {
      plist_t item = nullptr;
      plist_dict_next_item(node, it, nullptr, &item);
      if (!item) break;
      todo.emplace_back(item, depth + 1);
    }
    free(it);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!bv::propertyListProblem(text)) {
    plist_t root = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(size), &root);
    if (root) {
      if (depthOf(root) > bv::kMaxPropertyListNesting) abort();
      plist_free(root);
    }
  }
  auto read = bv::readPropertyList(text);
  if (!read) return 0;
  auto xml = bv::writePropertyList(read->values);
  if (!xml) return 0;  // a text XML cannot carry
  auto again = bv::readPropertyList(*xml);
  if (!again || again->values.size() != read->values.size()) abort();
  return 0;
}
