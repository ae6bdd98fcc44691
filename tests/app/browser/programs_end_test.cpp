// The browser test programs end what they start: run one case of each as a child of this
// process, which adopts whatever they leave behind (a child subreaper), and when the
// program has ended nothing it started (Xvfb, the HTTPS peers, the engine's helpers) is
// left running.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "session/connections/peer.h"

namespace bv::test {
namespace {

// This process's children still running (the ones left behind are adopted by it).
std::vector<std::pair<int, std::string>> children() {
  std::vector<std::pair<int, std::string>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    const std::string comm = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state != 'Z')
      found.emplace_back(std::stoi(name), comm);
  }
  return found;
}

// Ends and reaps the children left behind.
void endLeftovers() {
  for (const auto& [pid, comm] : children()) kill(pid, SIGKILL);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

class ProgramsEnd : public ::testing::TestWithParam<std::pair<const char*, const char*>> {
 protected:
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { endLeftovers(); }
};

TEST_P(ProgramsEnd, NothingStartedIsLeftRunning) {
  const auto [key, filter] = GetParam();
  const std::string program = testPath(key);
  PeerProcess child;
  ASSERT_TRUE(child.start({program, std::string("--gtest_filter=") + filter}));
  const int status = child.wait(600000);
  ASSERT_EQ(status, 0) << program << " failed: " << child.errors();
  // The engine's helper processes end on their own once their parent has gone, a moment
  // later: waited for (the limit only bounds a failing test). An X server never ends so.
  for (int waited = 0; waited < 30000 && !children().empty(); waited += 50) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string left;
  for (const auto& [pid, comm] : children()) left += comm + "(" + std::to_string(pid) + ") ";
  EXPECT_EQ(left, "") << program << " left these running";
}

INSTANTIATE_TEST_SUITE_P(
    BrowserPrograms, ProgramsEnd,
    ::testing::Values(std::pair{"BV_WEB_VIEW_TEST", "WebViewTest.CertificateErrorsAreRefused"},
                      std::pair{"BV_BROWSER_SCREEN_TEST", "*ScannedAddressOpensWithAutoLaunch*/Tablet"}),
    [](const auto& info) { return std::string(info.index == 0 ? "WebView" : "BrowserScreen"); });

}  // namespace
}  // namespace bv::test
