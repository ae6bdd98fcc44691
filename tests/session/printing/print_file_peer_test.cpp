// Print files against the real telnetd of tests/peers, through brisvale-session, with the
// print folder on a real small file system (a 1 MB tmpfs in a private mount namespace):
// the host prints more than the disk holds through the printer controller (ESC [ 5 i,
// text, ESC [ 4 i), and the person is told which file stopped and what it holds.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/os/print_folder.h"
#include "lib/te/te/emulations.h"
#include "session/config/file_store.h"
#include "session/connections/peer.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

class PrintFilePeer : public ConnectionTest {
 protected:
  // PeerServer is a member: the fixture ends it after the test body.
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};
};

TEST_F(PrintFilePeer, APrintFileOnAFullDiskIsTold) {
  START_PEER_OR_SKIP(startServer(telnetd));
  const std::string docs = home + "/docs";
  const std::string prints = docs + "/" + kPrintFolder;
  fs::create_directories(prints);
  fs::permissions(prints, fs::perms::owner_all, fs::perm_options::replace);
  std::string out;
  // A private mount namespace (as root, or as a user with user namespaces) where the
  // print folder is a file system of 1 MB; nothing of it outlives the command.
  const auto onSmallDisk = [&](const std::string& command, std::vector<std::string> args) {
    std::vector<std::string> argv{"unshare", "-rm", "sh", "-c",
                                  "mount -t tmpfs -o size=1m,mode=0700 tmpfs \"$0\" || exit 77; " + command, prints};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, out, 120000);
  };
  if (onSmallDisk("exit 0", {}) != 0) GTEST_SKIP() << "no private mount on this machine: " << out;

  const std::string config = home + "/capture.tpx";
  const int emulate = te_proc_for_id(3) ? 12 : 6;  // VT220, the ANSI family's printer controller
  std::ofstream(config) << "ConfigTitle=Capture\nnode=127.0.0.1\nport=" << telnetd.port
                        << "\ncommtype=0\nemulate=" << emulate
                        << "\nlines=24\ncol=80\nprnopt=2\nprnfllst=capture.txt\nprnftype=0\n";
  // The host prints 4 MB in lines of 64 characters. The script's escapes: a doubled
  // backslash types one.
  const std::string script = home + "/script.txt";
  std::ofstream(script) << "wait login:\n"
                           "type " << telnetd.value("USER") << "\\r\n"
                           "wait Password:\n"
                           "type " << telnetd.value("PASSWORD") << "\\r\n"
                           "wait $\n"
                           "type printf '\\\\033[5i'; yes " << std::string(63, 'x')
                        << " | head -c 4194304; printf '\\\\033[4i'; echo printed-$((40+2))\\r\n"
                           "wait printed-42\n"
                           "type exit\\r\n"
                           "closed\n";
  // What the session tells, then what the file holds as the disk has it.
  const int status = onSmallDisk(
      "\"$1\" --config \"$2\" --documents \"$3\" --script \"$4\" --timeout 60000 2>&1; status=$?; "
      "echo \"the file holds $(stat -c %s \"$0/capture.txt\") bytes\"; exit $status",
      {BV_SESSION_BIN, config, docs, script});
  ASSERT_EQ(status, 0) << out;
  const size_t at = out.find("the file holds ");
  ASSERT_NE(at, std::string::npos) << out;
  const uint64_t holds = std::stoull(out.substr(at + 15));
  EXPECT_GT(holds, 0u);
  EXPECT_LE(holds, 1u << 20);
  EXPECT_NE(out.find("brisvale-session: Printing Stopped: The print file \"capture.txt\" could not be written: " +
                     std::string(strerror(ENOSPC)) + ". It holds " + groupedCount(holds) +
                     " bytes; the rest of what the host printed was not saved."),
            std::string::npos)
      << out;
  // The file stays this configuration's own.
  setenv("BRISVALE_HOME", docs.c_str(), 1);
  EXPECT_TRUE(printFileMaker("capture.txt").has_value());
}

}  // namespace
}  // namespace bv::test
