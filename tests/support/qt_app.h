// The one Qt application of a test program of the screens: widgets under the offscreen
// platform, animations ending at once.
#pragma once

#include <QApplication>
#include <cstdlib>

#include "platform/qt/run_loop.h"

namespace bv::test {

inline void ensureQtApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "brisvale-test";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new QApplication(argc, argv);
  setAnimationDurationFactor(0);
}

}  // namespace bv::test
