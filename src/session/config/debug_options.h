// The sixteen trace categories of the debug settings, and their application to the
// trace facility.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/settings/user_defaults.h"

namespace bv {

struct DebugCategory {
  const char* title;
  const char* key;  // user default under kMorrantDefaultsPrefix (boolean)
  uint32_t mask;
};

extern const DebugCategory kDebugCategories[16];

// Applies the stored choices: log file "debug.log" of the documents' "debug" folder, time
// stamps on, route 4, mask 0x40 plus the mask of every category switched on.
void MorSetDebugOptions();

// Text of a stored value for trace lines: "(Num) 1", a string as it is, else "Invalid (...)".
std::string MorDebugShowObject(const std::optional<DefaultValue>& value);

}  // namespace bv
