// The keys every new session configuration starts with, and their defaults per
// emulation mode (0 character terminal, 1 IBM 3270, 2 IBM 5250) and device class.
#pragma once

#include <string>
#include <vector>

#include "lib/util/stringdict.h"

namespace bv {

enum class DeviceIdiom { Phone, Tablet };

// A new configuration with the defaults of the mode, in the order of the key table,
// titled with the given name. Modes other than 1 and 2 take the mode-0 defaults.
StringDict defaultDictionaryForMode(int mode, DeviceIdiom idiom, const std::string& title);

// "New Connection", else "New Connection N" for the first N of 1 to 97 that no loaded
// configuration carries as its title; "New Connection" again when all are taken.
std::string getNewConnectionName(const std::vector<StringDict>& loaded);

}  // namespace bv
