// The run-time places of the application: the documents directory (user files) and
// the bundle directory (resources shipped with the application).
#pragma once

#include <string>

namespace bv {

// $BRISVALE_HOME when set, else $XDG_DATA_HOME/brisvale, else ~/.local/share/brisvale.
// Not created here.
std::string documents_dir();
// A sub-directory of the documents directory (e.g. "tpxfiles", "certs"), created 0700
// when missing, made 0700 when others may use it. Empty when it cannot be created or
// belongs to another user.
std::string documents_subdir(const std::string& name);
// $BRISVALE_BUNDLE when set; else share/brisvale beside the installed program, else the
// "bundle" folder of the build tree the program was built in.
std::string bundle_dir();

}  // namespace bv
