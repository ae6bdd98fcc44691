// Random key-map texts: the language parser must end on any text with a tree whose links
// stay inside it and a clear error or none; then the input's bytes are typed through the
// tree it built, as terminal-keyboard bytes, on a 3270 screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lib/ite/te3270/te3270_keymap.h"
#include "lib/ite/te3270/te3270_state.h"

namespace {

// Every link inside the tree, every node reached once, leaves without children.
void check(const bv::Te3270Keymap& tree) {
  const int n = static_cast<int>(tree.nodes.size());
  std::vector<bool> seen(tree.nodes.size(), false);
  std::vector<int> levels{tree.root};
  while (!levels.empty()) {
    int node = levels.back();
    levels.pop_back();
    for (; node >= 0; node = tree.nodes[static_cast<size_t>(node)].next) {
      if (node >= n || seen[static_cast<size_t>(node)]) abort();
      seen[static_cast<size_t>(node)] = true;
      const bv::Te3270Keymap::Node& x = tree.nodes[static_cast<size_t>(node)];
      if ((x.value == bv::kKeymapHasChildren) != (x.child >= 0)) abort();
      if (x.child >= 0) levels.push_back(x.child);
    }
  }
  for (bool s : seen)
    if (!s) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bv::Te3270KeymapBuild built = bv::CKeyTermCap(text, bv::Te3270KeymapLookup).GetEntry();
  if (!built.tree && built.error.empty()) abort();  // no tree is always explained
  if (built.tree) check(*built.tree);
  bv::Te3270State s;
  s.tx_send = [](bv::Te3270State& st) {
    st.sendBuffer.clear();
    st.sendEOR = false;
  };
  s.allowed3270 = 1;
  bv::SetIn3270(s, 1, 1);
  s.keymap = built.tree;
  bv::DataFromTerminal(s, data, static_cast<int>(size));
  if (s.keyInput.size() > bv::kKeyInputSize || s.cursorAddress < 0 || s.cursorAddress >= s.bufferSize) abort();
  return 0;
}
