#include "platform/crash/crash_collector.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "lib/os/files.h"
#include "lib/os/places.h"
#include "platform/settings/user_defaults.h"

extern char** environ;

namespace bv {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kMaxFrames = 64;

// Everything the handler needs, prepared before any fault.
struct Prepared {
  int fd = -1;
  char writingPath[4096] = {};
  char pendingPath[4096] = {};
  char header[8192] = {};  // "version ...\nexecutable ...\nbase 0x...\n"
  size_t headerLength = 0;
  volatile sig_atomic_t busy = 0;
};
Prepared g_prepared;

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
  }
}

// "0x" and the hexadecimal digits of v into buffer (at least 19 bytes); its length.
size_t hex(uintptr_t v, char* buffer) {
  char digits[16];
  size_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 0xf];
    v >>= 4;
  } while (v && n < sizeof digits);
  buffer[0] = '0';
  buffer[1] = 'x';
  for (size_t i = 0; i < n; ++i) buffer[2 + i] = digits[n - 1 - i];
  return n + 2;
}

void put(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= size_t(n);
  }
}
void put(int fd, const char* text) { put(fd, text, strlen(text)); }
void putLine(int fd, const char* label, uintptr_t value) {
  char buffer[24];
  put(fd, label);
  put(fd, buffer, hex(value, buffer));
  put(fd, "\n", 1);
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  // A second fault inside the handler: let it end the program.
  if (g_prepared.busy || g_prepared.fd < 0) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  g_prepared.busy = 1;
  const int fd = g_prepared.fd;
  put(fd, "Brisvale crash report\n");
  put(fd, "signal ");
  put(fd, signalName(sig));
  put(fd, "\n");
  putLine(fd, "address ", reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
  put(fd, g_prepared.header, g_prepared.headerLength);
  void* frames[kMaxFrames];
  int count = backtrace(frames, static_cast<int>(kMaxFrames));  // loaded before any fault (enable)
  for (int i = 0; i < count; ++i) putLine(fd, "frame ", reinterpret_cast<uintptr_t>(frames[i]));
  put(fd, "end\n");
  fsync(fd);
  close(fd);
  // Waits under its own name for the next start when another report waits already
  // (another program's, or one not read yet): the one there is never replaced.
  place_new_file(g_prepared.writingPath, g_prepared.pendingPath);
  // The signal's own outcome (a core file, the exit status the parent sees).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

// The main program's load address and file (the first object dl_iterate_phdr names).
int firstObject(dl_phdr_info* info, size_t, void* data) {
  *static_cast<uintptr_t*>(data) = info->dlpi_addr;
  return 1;
}

std::string executablePath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// addr2line's two lines (function, file:line) per offset; empty when it cannot run.
std::vector<std::string> resolve(const std::string& executable, const std::vector<uintptr_t>& offsets) {
  std::vector<std::string> args{"addr2line", "-f", "-C", "-e", executable};
  for (uintptr_t o : offsets) {
    char b[24];
    args.emplace_back(b, hex(o, b));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "addr2line", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) text.append(buffer, size_t(n));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(out[0]);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An address as the handler writes it: "0x" and 1 to 16 hexadecimal digits, nothing more.
std::optional<uintptr_t> address(std::string_view text) {
  if (text.size() < 3 || text.size() > 18 || text.substr(0, 2) != "0x") return std::nullopt;
  uintptr_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data() + 2, end, value, 16);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The frames of the program's own file, by their offset from its load address.
struct ReportFrames {
  std::string executable;
  std::vector<uintptr_t> offsets;
};

// A report's frames, every number checked: nullopt with the reason when the report is
// not one the handler writes (a number that is none, more frames than it takes).
std::optional<ReportFrames> readFrames(const std::string& raw, std::string* error) {
  auto damaged = [error](const std::string& why) -> std::optional<ReportFrames> {
    if (error) *error = "The crash report is damaged: " + why + ".";
    return std::nullopt;
  };
  ReportFrames frames;
  uintptr_t base = 0;
  std::vector<uintptr_t> addresses;
  std::istringstream in(raw);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("executable ", 0) == 0) {
      frames.executable = line.substr(11);
    } else if (line.rfind("base ", 0) == 0) {
      std::optional<uintptr_t> value = address(std::string_view(line).substr(5));
      if (!value) return damaged("its load address is not a number");
      base = *value;
    } else if (line.rfind("frame ", 0) == 0) {
      std::optional<uintptr_t> value = address(std::string_view(line).substr(6));
      if (!value) return damaged("frame " + std::to_string(addresses.size()) + " is not a number");
      if (addresses.size() == kMaxFrames) return damaged("it has more than " + std::to_string(kMaxFrames) + " frames");
      addresses.push_back(*value);
    }
  }
  // A return address points after its call: one byte back names the call's line.
  for (uintptr_t a : addresses) frames.offsets.push_back(a > base ? a - base - 1 : a);
  return frames;
}

// The reports prepared by the programs on the documents folder, each a program's own.
bool isReportBeingWritten(const std::string& name) {
  return name.starts_with("writing") && name.ends_with(".crash");
}

// What programs that ended left in the folder: a report nobody wrote into goes; one
// written while another waited (the handler left it under its own name) waits in its turn
// (the first of them, once none waits). A report a running program holds (locked) stays.
void takeLeftReports(const std::string& directory) {
  const std::string pending = MorCrashCollector::pendingPath(directory);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!isReportBeingWritten(name)) continue;
    const std::string path = directory + "/" + name;
    const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (st.st_size == 0) unlink(path.c_str());
    else place_new_file(path.c_str(), pending.c_str());
  }
}

// Makes this program's own report file, "writing.crash", else "writing N.crash", and holds
// it locked while the program runs, so that no other program takes it for one left over.
FileDescriptor makeReportFile(const std::string& directory, std::string& path, std::string* error) {
  for (int tries = 0; tries < 8; ++tries) {
    NewFile file = make_new_file(
        directory, [](int n) { return n == 1 ? std::string("writing.crash") : "writing " + std::to_string(n) + ".crash"; },
        error, 1, 256);
    if (!file.made()) return FileDescriptor();
    flock(file.fd.get(), LOCK_EX);
    // Another program's start may have taken it for a leftover before the lock: then it is
    // gone, and this program makes another.
    struct stat made {}, there {};
    if (fstat(file.fd.get(), &made) == 0 && lstat(file.path.c_str(), &there) == 0 && made.st_ino == there.st_ino &&
        made.st_dev == there.st_dev) {
      path = file.path;
      return std::move(file.fd);
    }
  }
  if (error) *error = "Another program kept taking the crash report's file in " + directory + ".";
  return FileDescriptor();
}

}  // namespace

bool MorCrashCollector::enable(const std::string& directory, const std::string& version, std::string* error) {
  if (!ensure_private_dir(directory, error)) return false;
  const std::string pending = pendingPath(directory);
  const std::string exe = executablePath();
  uintptr_t base = 0;
  dl_iterate_phdr(firstObject, &base);
  char b[24];
  std::string header = "version " + version + "\nexecutable " + exe + "\nbase " + std::string(b, hex(base, b)) + "\n";
  if (directory.size() + 32 >= sizeof g_prepared.writingPath || pending.size() >= sizeof g_prepared.pendingPath ||
      header.size() >= sizeof g_prepared.header) {
    if (error) *error = "The crash report folder's path is too long.";
    return false;
  }
  takeLeftReports(directory);
  // Enabled again: the file prepared before goes first.
  if (g_prepared.fd >= 0) {
    close(g_prepared.fd);
    g_prepared.fd = -1;
    unlink(g_prepared.writingPath);
  }
  std::string writing;
  const int fd = makeReportFile(directory, writing, error).release();
  if (fd < 0) return false;
  // backtrace loads its unwinder on first use: never for the first time in the handler.
  void* warm[2];
  backtrace(warm, 2);
  g_prepared.fd = fd;
  memcpy(g_prepared.writingPath, writing.c_str(), writing.size() + 1);
  memcpy(g_prepared.pendingPath, pending.c_str(), pending.size() + 1);
  memcpy(g_prepared.header, header.c_str(), header.size() + 1);
  g_prepared.headerLength = header.size();
  // A stack of its own, so a stack overflow still reports. It is never freed: a signal
  // can come while the exit handlers run (a leak check that aborts, say), after every
  // static object is gone.
  static const size_t stackSize = std::max<size_t>(SIGSTKSZ, 65536);
  static char* const stack = new char[stackSize];
  stack_t ss{};
  ss.ss_sp = stack;
  ss.ss_size = stackSize;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = onFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  return true;
}

std::string MorCrashCollector::defaultDirectory() { return documents_dir() + "/crashes"; }

const char* MorCrashCollector::programVersion() { return BV_PROGRAM_VERSION; }

bool MorCrashCollector::collectionDisabled() {
  return standardUserDefaults().boolForKey(UserDefaults::prefixed("crashReportDisabled"));
}

void MorCrashCollector::setCollectionDisabled(bool disabled) {
  standardUserDefaults().setObject(UserDefaults::prefixed("crashReportDisabled"), disabled);
  standardUserDefaults().synchronize();
  if (disabled) disable();
  else enable(defaultDirectory(), programVersion());
}

void MorCrashCollector::disable() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : kSignals) sigaction(sig, &dfl, nullptr);
  if (g_prepared.fd >= 0) {
    close(g_prepared.fd);
    g_prepared.fd = -1;
    unlink(g_prepared.writingPath);
  }
}

bool MorCrashCollector::hasPendingReport(const std::string& directory) {
  struct stat st {};
  return lstat(pendingPath(directory).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::optional<std::string> MorCrashCollector::pendingReport(const std::string& directory, std::string* error) {
  std::string raw;
  if (read_regular_file(pendingPath(directory), 1 << 20, raw, error, false) != FileRead::Ok) {
    if (error && error->empty()) *error = "There is no crash report.";
    return std::nullopt;
  }
  std::optional<ReportFrames> frames = readFrames(raw, error);
  if (!frames) return std::nullopt;
  if (frames->executable.empty() || frames->offsets.empty()) return raw;
  std::vector<std::string> lines = resolve(frames->executable, frames->offsets);
  if (lines.size() != frames->offsets.size() * 2) return raw;
  std::string text = raw + "symbols\n";
  for (size_t i = 0; i < frames->offsets.size(); ++i) {
    char b[24];
    text += "#" + std::to_string(i) + " " + std::string(b, hex(frames->offsets[i], b)) + " " + lines[2 * i] + " at " +
            lines[2 * i + 1] + "\n";
  }
  return text;
}

void MorCrashCollector::purgePendingReport(const std::string& directory) { unlink(pendingPath(directory).c_str()); }

}  // namespace bv
