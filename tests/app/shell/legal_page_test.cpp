// The legal page names every library the program links directly (its dynamic section,
// each library found in the package that ships it) and the fonts the bundle ships.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

TEST(LegalPage, NamesEveryLinkedLibrarysPackageAndTheFonts) {
  std::ifstream in(BV_LEGAL_PAGE);
  ASSERT_TRUE(in) << BV_LEGAL_PAGE;
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  if (run("command -v readelf; command -v dpkg; command -v ldd").find("ldd") == std::string::npos)
    GTEST_SKIP() << "needs readelf (binutils), ldd and dpkg to find the packages of the libraries";
  // The libraries the program needs, by the packages that ship them.
  std::istringstream needed(run(std::string("readelf -d '") + BV_BRISVALE_PROGRAM + "' | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'"));
  std::set<std::string> packages;
  for (std::string library; std::getline(needed, library);) {
    // The sanitizers' run-times are linked only into the test flavour, never shipped.
    if (library.rfind("libasan", 0) == 0 || library.rfind("libubsan", 0) == 0) continue;
    // The file the loader takes for it, then the package that ships that file.
    std::string owner = run(std::string("f=$(ldd '") + BV_BRISVALE_PROGRAM + "' | awk '$1 == \"" + library +
                            "\" {print $3}'); dpkg -S \"$(readlink -f \"$f\")\" 2>/dev/null || dpkg -S \"$f\" "
                            "2>/dev/null | head -n1 | cut -d: -f1");
    owner = owner.substr(0, owner.find(':'));
    while (!owner.empty() && (owner.back() == '\n' || owner.back() == ' ')) owner.pop_back();
    EXPECT_FALSE(owner.empty()) << library << " belongs to no package";
    if (!owner.empty()) packages.insert(owner);
  }
  EXPECT_FALSE(packages.empty());
  for (const std::string& p : packages) EXPECT_NE(text.find("(" + p + ")"), std::string::npos) << p << " is not on the page";
  for (const char* font : {"fonts-dejavu-core", "fonts-3270", "fonts-droid-fallback"})
    EXPECT_NE(text.find(font), std::string::npos) << font;
}

}  // namespace
