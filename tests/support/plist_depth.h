// How deep libplist's own tree of a document goes: the measure the property-list check
// must stay within, for the tests and the fuzz target.
#pragma once

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace bv::test {

// Dictionaries and arrays one inside the other (the top one counts 1), walked without
// recursion so a deep tree cannot overflow the stack here.
inline int plistTreeDepth(plist_t root) {
  int deepest = 0;
  std::vector<std::pair<plist_t, int>> todo{{root, 1}};
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    const plist_type type = plist_get_node_type(node);
    if (type != PLIST_DICT && type != PLIST_ARRAY) continue;
    deepest = std::max(deepest, depth);
    if (type == PLIST_ARRAY) {
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) todo.emplace_back(plist_array_get_item(node, i), depth + 1);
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

// The depth of libplist's reading of the XML text; -1 when it does not read it. Only for
// documents shallow enough for libplist's recursion.
inline int plistXmlDepth(std::string_view xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  if (!root) return -1;
  const int depth = plistTreeDepth(root);
  plist_free(root);
  return depth;
}

}  // namespace bv::test
