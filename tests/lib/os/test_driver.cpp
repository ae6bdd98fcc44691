#include "lib/os/driver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/os/system.h"

namespace bv {
namespace {

TEST(Driver, StringsDriverBesideTheProgramAnswersNumberedErrors) {
  DriverHandle h = LoadStringsDLL(nullptr);
  ASSERT_NE(nullptr, h) << "diravo.so in " << getappdir();
  EXPECT_EQ(h, LoadStringsDLL(nullptr));  // loaded once
  EXPECT_EQ(1001, error(1, "printer gone"));
  auto text = static_cast<const char*>(GetDriverProc(h, "_g_lastText"));
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("method 0 code 1 printer gone", text);
}

TEST(Driver, EntryNamesLoseTheirDecoration) {
  DriverHandle h = LoadDriver("diravo");
  ASSERT_NE(nullptr, h);
  EXPECT_NE(nullptr, GetDriverProc(h, "OutErrorDLL@12"));
  EXPECT_NE(nullptr, GetDriverProc(h, "_OutErrorDLL@12"));
  EXPECT_EQ(nullptr, GetDriverProc(h, "NoSuchEntry"));
  EXPECT_EQ(nullptr, GetDriverProc(h, static_cast<uintptr_t>(5)));  // ordinals are refused
  FreeDriver(h);
}

TEST(Driver, NothingIsLoadedFromTheLoaderSearchPath) {
  // The C maths library is on every search path, but not in the program's directory.
  EXPECT_EQ(nullptr, LoadDriver("libm.so.6"));
  EXPECT_EQ(nullptr, LoadDriverPath("libm.so.6"));
  EXPECT_EQ(nullptr, LoadDriverPath("../../../../lib/x86_64-linux-gnu/libm.so.6"));
}

}  // namespace
}  // namespace bv
