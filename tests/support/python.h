// The Python interpreter the tests start their peers and helpers with.
#pragma once

#include <unistd.h>

namespace bv::test {

// Debian's interpreter, which starts at once; a version manager's shim first on PATH
// takes most of a processor-second a start, seconds on a loaded machine.
inline const char* python3() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace bv::test
