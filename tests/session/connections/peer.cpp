#include "peer.h"
#include "support/test_paths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lib/pgl/dialogs.h"
#include "lib/tedebug/trace.h"
#include "support/python.h"

namespace bv::test {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

std::vector<char*> cArgs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

}  // namespace

std::string peersDir() { return BV_PEERS_DIR; }

PeerProcess::~PeerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (!errFile_.empty()) unlink(errFile_.c_str());
}

bool PeerProcess::start(const std::vector<std::string>& argv) {
  char name[] = "/tmp/bv-peer-err-XXXXXX";
  int err = mkstemp(name);
  if (err < 0) return false;
  errFile_ = name;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  auto args = cArgs(argv);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 1);
    dup2(err, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  close(err);
  out_ = fds[0];
  return pid_ > 0;
}

bool PeerProcess::readLine(std::string& line, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return true;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, msLeft(deadline)) <= 0) return false;
    char chunk[512];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffered_.append(chunk, n);
  }
}

int PeerProcess::wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (msLeft(deadline) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PeerProcess::errors() const {
  std::ifstream in(errFile_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int runCommand(const std::vector<std::string>& argv, std::string& output, int timeoutMs) {
  PeerProcess p;
  if (!p.start(argv)) return -1;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  output.clear();
  while (p.readLine(line, msLeft(deadline))) output += line + "\n";
  int status = p.wait(msLeft(deadline) + 100);
  if (status != 0) output += p.errors();
  return status;
}

std::string field(const std::string& output, const std::string& key) {
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + " ") == 0) return line.substr(key.size() + 1);
  }
  return {};
}

bool sendsAtOnce(int fd) {
  int on = 0;
  socklen_t length = sizeof on;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

LoopbackListener::LoopbackListener() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return;
  port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) close(fd_);
}

void ConnectionTest::SetUp() {
  char name[] = "/tmp/bv-conn-home-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  home = name;
  setenv("BRISVALE_HOME", home.c_str(), 1);
  unsetenv("SSH_AUTH_SOCK");  // no agent of the machine takes part
  if (getenv("BV_TRACE")) {  // the connection's trace on standard error, for debugging a test
    TE_Trace_SetRoute(kRouteStderr);
    TE_Trace_SetMask(0xFFFFFFFF);
  }
  setBlockingPrompt(&prompt);
  setShowErrorHandler(context(), [this](const std::string& message, bool fatal) { errors.push_back({fatal, message}); });
}

void ConnectionTest::TearDown() {
  for (const PeerServer& server : servers_) runServerScript(server, server.endCommand);
  servers_.clear();
  for (MorConnection* c : owned) {
    c->Disconnect();
    c->Release();
  }
  owned.clear();
  setBlockingPrompt(nullptr);
  setShowErrorHandler(context(), nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

std::string ConnectionTest::tempDir(const std::string& name) {
  std::string dir = home + "/" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

int ConnectionTest::connect(MorConnection* c, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto started = Clock::now();
  int r = c->MakeConnection();
  // Not blocking the caller: the first call returns at once (well under the 0.1 s tick).
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count(), 1000);
  while (r == -2 && msLeft(deadline) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r = c->ContinueConnection();
  }
  return r;
}

bool ConnectionTest::readUntil(MorConnection* c, std::string& got, const std::string& want, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[1024];
  while (got.find(want) == std::string::npos) {
    if (msLeft(deadline) == 0 || c->IsConnected() != 1) return false;
    if (c->HasData() <= 0 && c->sock > 0) {
      pollfd p{c->sock, POLLIN, 0};
      poll(&p, 1, std::min(50, msLeft(deadline)));
    } else if (c->sock <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int n = c->Read(buffer, sizeof buffer);
    if (n < 0) return got.find(want) != std::string::npos;
    got.append(buffer, n);
  }
  return true;
}

bool ConnectionTest::readToEnd(MorConnection* c, std::string& got, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[1024];
  while (msLeft(deadline) > 0) {
    if (c->IsConnected() != 1) return true;
    if (c->sock > 0) {
      pollfd p{c->sock, POLLIN, 0};
      poll(&p, 1, std::min(50, msLeft(deadline)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int n = c->Read(buffer, sizeof buffer);
    if (n < 0) return true;
    got.append(buffer, n);
  }
  return false;
}

int ConnectionTest::startScriptedPeer(PeerProcess& peer, const std::vector<std::string>& steps,
                                      const std::string& certs) {
  std::string script = home + "/peer.script";
  std::ofstream out(script);
  for (const auto& s : steps) out << s << "\n";
  out.close();
  std::vector<std::string> argv = {bv::test::python3(), peersDir() + "/telnet_peer.py", "--script", script, "--timeout", "30"};
  if (!certs.empty()) argv.insert(argv.end(), {"--cert", certs + "/server.pem", "--key", certs + "/server.key"});
  argv.insert(argv.end(), scriptedPeerOptions.begin(), scriptedPeerOptions.end());
  if (!peer.start(argv)) return 0;
  std::string line;
  if (!peer.readLine(line, 30000) || line.compare(0, 5, "PORT ") != 0) return 0;
  return std::stoi(line.substr(5));
}

bool ConnectionTest::startServer(PeerServer& server, const std::vector<std::string>& args) {
  server.dir = tempDir(server.dirName);
  // The test user's home lies below both.
  chmod(home.c_str(), 0755);
  chmod(server.dir.c_str(), 0755);
  // Ended when the test ends, even after a failed start.
  if (std::none_of(servers_.begin(), servers_.end(), [&](const PeerServer& started) {
        return started.script == server.script && started.dir == server.dir;
      }))
    servers_.push_back(server);
  std::vector<std::string> argv = {"bash", peersDir() + "/" + server.script, "start", server.dir,
                                   std::to_string(getpid())};
  argv.insert(argv.end(), args.begin(), args.end());
  // A bound for a start that hangs: on a loaded machine a start (a user, keys, the
  // daemon) can take a minute.
  int status = runCommand(argv, server.output, 180000);
  if (status == 77) {
    skipReason = server.output;
    return false;
  }
  EXPECT_EQ(status, 0) << server.output;
  server.port = std::stoi("0" + server.value("PORT"));
  return server.port > 0;
}

void ConnectionTest::runServerScript(const PeerServer& server, const std::string& command) {
  std::string output;
  runCommand({"bash", peersDir() + "/" + server.script, command, server.dir}, output);
}

bool ConnectionTest::connectAndReadToEnd(MorConnection* c, std::string& got) {
  int r = connect(c);
  if (r == -2) return false;
  return r <= 0 || readToEnd(c, got);
}

std::string ConnectionTest::refusedWith(MorConnection* c) {
  std::string got;
  EXPECT_TRUE(connectAndReadToEnd(c, got));
  EXPECT_EQ(got, "");
  if (errors.empty()) {
    ADD_FAILURE() << "no alert";
    return "";
  }
  EXPECT_TRUE(errors[0].fatal);
  return errors[0].message;
}

bool ConnectionTest::hasError(const std::string& text) const {
  for (const auto& e : errors)
    if (e.message.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace bv::test
