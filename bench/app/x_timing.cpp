// Timings a person sees on an X display, for bench/app/app_latency.sh:
//
//   bench_x_timing first-window -- PROGRAM [ARGS...]
//       starts the program and prints "first-window MS": from the start to the first
//       damage (drawing) of the first window it maps after which the window shows more
//       than one colour: the program's first painted frame, not the X server's fill of
//       the window with its background at the map; then "first-window-cpu MS": the
//       processor time all the program's threads had used when that frame was seen (the
//       steadier figure on a busy machine). The program is left running and its pid
//       printed as "pid N".
//   bench_x_timing keys --pid N [--keys 500] [--warmup 50]
//       finds the mapped top-level window of process N, gives it the keyboard focus and
//       types letters with XTest, each followed by a backspace; prints one line
//       "echo MS" per letter: from the key press to the first damage of the window after
//       it (the echoed character drawn). Between keys it waits until the window has had
//       no damage for a while, so a letter's time holds no earlier drawing. The window
//       is raised first, so it may take turns with another program's on the display.
//   bench_x_timing quiet --pid N --done FILE [--gap-ms 250]
//       watches the drawing of the process's window: prints "watching" once it does,
//       then, once the writer has written "START s END s" (the monotonic clock) to FILE,
//       "last-damage S": the last damage of the drawing that goes on after the writer's
//       end without a pause of the gap (later drawing is a blinking caret or text).
//
// The damage is watched on the window and every window inside it (the X damage
// extension tells drawing to one window only).
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Display_ {
  Display* dpy = nullptr;
  int damageEvent = 0, damageError = 0;
};

// The next event within the time left, false when none came.
bool nextEvent(Display* dpy, XEvent& ev, double timeoutMs) {
  auto start = Clock::now();
  while (!XPending(dpy)) {
    double left = timeoutMs - msSince(start);
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left) + 1);
  }
  XNextEvent(dpy, &ev);
  return true;
}

std::vector<Window> windowTree(Display* dpy, Window w) {
  std::vector<Window> all{w};
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i)
      for (Window c : windowTree(dpy, children[i])) all.push_back(c);
    if (children) XFree(children);
  }
  return all;
}

std::vector<Damage> watchDamage(Display* dpy, Window w) {
  std::vector<Damage> damages;
  for (Window c : windowTree(dpy, w)) damages.push_back(XDamageCreate(dpy, c, XDamageReportNonEmpty));
  XSync(dpy, False);
  return damages;
}

// Clears what the damage objects hold, so the next drawing reports again.
void resetDamage(Display* dpy, const std::vector<Damage>& damages) {
  for (Damage d : damages) XDamageSubtract(dpy, d, None, None);
  XSync(dpy, False);
}

bool isDamage(const Display_& d, const XEvent& ev) { return ev.type == d.damageEvent + XDamageNotify; }

// Waits until no damage has come for quietMs (at most limitMs in all).
void settle(const Display_& d, const std::vector<Damage>& damages, double quietMs, double limitMs) {
  auto start = Clock::now();
  XEvent ev;
  while (msSince(start) < limitMs) {
    resetDamage(d.dpy, damages);
    bool any = false;
    while (nextEvent(d.dpy, ev, quietMs))
      if (isDamage(d, ev)) {
        any = true;
        break;
      }
    if (!any) return;
  }
}

unsigned long windowPid(Display* dpy, Window w) {
  static Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  unsigned long pid = 0;
  if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32)
    pid = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return pid;
}

// The largest mapped top-level window of the process, 0 when there is none yet.
Window findWindow(Display* dpy, unsigned long pid) {
  Window root = DefaultRootWindow(dpy), r, p, *children = nullptr, best = 0;
  unsigned n = 0;
  long bestArea = 0;
  if (!XQueryTree(dpy, root, &r, &p, &children, &n)) return 0;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    if (windowPid(dpy, children[i]) != pid) continue;
    long area = static_cast<long>(a.width) * a.height;
    if (area > bestArea) bestArea = area, best = children[i];
  }
  if (children) XFree(children);
  return best;
}

// Whether the window shows more than one colour (every other row looked at): the X
// server's own fill at the map is one colour, a program's painted frame (text, a bar) more.
bool painted(Display* dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0) return false;
  XImage* image = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  // Rows of 32-bit pixels (a 24- or 32-bit display), compared as words.
  bool more = false;
  if (image->bits_per_pixel == 32) {
    const auto* firstRow = reinterpret_cast<const uint32_t*>(image->data);
    const uint32_t first = firstRow[0] & 0xFFFFFFu;
    for (int y = 0; y < a.height && !more; y += 2) {
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line);
      for (int x = 0; x < a.width && !more; ++x) more = (row[x] & 0xFFFFFFu) != first;
    }
  } else {
    const unsigned long first = XGetPixel(image, 0, 0);
    for (int y = 0; y < a.height && !more; y += 2)
      for (int x = 0; x < a.width && !more; ++x) more = XGetPixel(image, x, y) != first;
  }
  XDestroyImage(image);
  return more;
}

// The X server's time (milliseconds, as events carry it) now: a property changed on a
// window of our own comes back with the server's time stamp.
Time serverTimeNow(Display* dpy) {
  static Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  static Atom atom = XInternAtom(dpy, "BENCH_X_TIMING_CLOCK", False);
  XSelectInput(dpy, w, PropertyChangeMask);
  XChangeProperty(dpy, w, atom, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
  XEvent ev;
  XWindowEvent(dpy, w, PropertyChangeMask, &ev);
  return ev.xproperty.time;
}

// The processor time all threads of process pid have used, in ms (the scheduler's own
// nanoseconds, the first field of each thread's schedstat); -1 when it cannot be read.
double processorMs(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (!tasks) return -1;
  double ns = 0;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/schedstat");
    unsigned long long run = 0;
    if (in >> run) ns += static_cast<double>(run);
  }
  closedir(tasks);
  return ns / 1e6;
}

int firstWindow(Display_& d, char** argv) {
  Window root = DefaultRootWindow(d.dpy);
  XSelectInput(d.dpy, root, SubstructureNotifyMask);
  XSync(d.dpy, False);
  // Damage is timed by the server's own stamp, so the time the check of each damage
  // takes (below) adds nothing to the figure.
  const Time serverStart = serverTimeNow(d.dpy);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  std::printf("pid %d\n", static_cast<int>(pid));
  std::fflush(stdout);
  XEvent ev;
  std::vector<Damage> damages;
  Window mapped = None;
  while (msSince(start) < 60000) {
    if (!nextEvent(d.dpy, ev, 1000)) continue;
    if (ev.type == MapNotify && damages.empty() && ev.xmap.window != None) {
      mapped = ev.xmap.window;
      damages = watchDamage(d.dpy, mapped);
    } else if (isDamage(d, ev)) {
      const Time at = reinterpret_cast<const XDamageNotifyEvent&>(ev).timestamp;
      const double ms = static_cast<double>(static_cast<long>(at - serverStart));
      resetDamage(d.dpy, damages);  // drawing from here on reports again
      if (painted(d.dpy, mapped)) {
        const double cpu = processorMs(pid);
        std::printf("first-window %.2f\n", ms);
        if (cpu >= 0) std::printf("first-window-cpu %.2f\n", cpu);
        return 0;
      }
    }
  }
  std::fprintf(stderr, "first-window: no window drawn within 60 s\n");
  return 1;
}

// The first window of process pid, waited for up to 30 s; 0 (said on stderr) if none came.
Window awaitWindow(Display* dpy, unsigned long pid, const char* mode) {
  Window w = 0;
  const auto start = Clock::now();
  while (!(w = findWindow(dpy, pid)) && msSince(start) < 30000) usleep(10000);
  if (!w) std::fprintf(stderr, "%s: no window of process %lu\n", mode, pid);
  return w;
}

int keys(Display_& d, unsigned long pid, int count, int warmup) {
  const Window w = awaitWindow(d.dpy, pid, "keys");
  if (!w) return 1;
  // On top: another program's window may cover it (rounds of two programs take turns
  // on one display), and covered drawing makes no damage.
  XRaiseWindow(d.dpy, w);
  XSetInputFocus(d.dpy, w, RevertToParent, CurrentTime);
  XSync(d.dpy, False);
  std::vector<Damage> damages = watchDamage(d.dpy, w);
  settle(d, damages, 200, 5000);
  const KeyCode letters[2] = {XKeysymToKeycode(d.dpy, XK_a), XKeysymToKeycode(d.dpy, XK_b)};
  const KeyCode backspace = XKeysymToKeycode(d.dpy, XK_BackSpace);
  auto press = [&](KeyCode k) {
    XTestFakeKeyEvent(d.dpy, k, True, CurrentTime);
    XTestFakeKeyEvent(d.dpy, k, False, CurrentTime);
    XFlush(d.dpy);
  };
  XEvent ev;
  int missed = 0;
  for (int i = 0; i < warmup + count; ++i) {
    resetDamage(d.dpy, damages);
    auto t0 = Clock::now();
    press(letters[i % 2]);
    bool seen = false;
    while (nextEvent(d.dpy, ev, 2000))
      if (isDamage(d, ev)) {
        seen = true;
        break;
      }
    double ms = msSince(t0);
    if (!seen) ++missed;
    if (i >= warmup && seen) std::printf("echo %.3f\n", ms);
    settle(d, damages, 15, 1000);
    press(backspace);
    settle(d, damages, 15, 1000);
  }
  if (missed) std::fprintf(stderr, "keys: %d letters drew nothing within 2 s\n", missed);
  return missed > count / 10 ? 1 : 0;
}

double monotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The writer's end ("START s END s" in the file), 0 while the file is not there.
double writerEnd(const std::string& done) {
  FILE* f = std::fopen(done.c_str(), "r");
  if (!f) return 0;
  double start = 0, end = 0;
  if (std::fscanf(f, "START %lf END %lf", &start, &end) != 2) end = 0;
  std::fclose(f);
  return end;
}

int quiet(Display_& d, unsigned long pid, const std::string& done, double gapMs) {
  const Window w = awaitWindow(d.dpy, pid, "quiet");
  if (!w) return 1;
  std::vector<Damage> damages = watchDamage(d.dpy, w);
  std::printf("watching\n");
  std::fflush(stdout);
  // The output's last drawing: the drawing goes on after the writer's end without a
  // gap of gapMs; what comes after such a gap is a blinking caret or text.
  std::vector<double> times;
  const double gap = gapMs / 1000;
  XEvent ev;
  const auto start = Clock::now();
  while (msSince(start) < 600000) {
    if (nextEvent(d.dpy, ev, 20)) {
      if (isDamage(d, ev)) {
        times.push_back(monotonicSeconds());
        resetDamage(d.dpy, damages);
      }
      continue;
    }
    double end = writerEnd(done);
    if (end == 0) continue;
    double last = end;
    for (double t : times)
      if (t > last && t - last < gap) last = t;
    if (monotonicSeconds() - last > 2 * gap) {
      std::printf("last-damage %.6f\n", last);
      return 0;
    }
  }
  std::fprintf(stderr, "quiet: the window did not settle within 10 minutes\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Display_ d;
  d.dpy = XOpenDisplay(nullptr);
  if (!d.dpy) {
    std::fprintf(stderr, "bench_x_timing: cannot open the display\n");
    return 2;
  }
  int major, minor;
  if (!XDamageQueryExtension(d.dpy, &d.damageEvent, &d.damageError) ||
      !XTestQueryExtension(d.dpy, &major, &minor, &major, &minor)) {
    std::fprintf(stderr, "bench_x_timing: the display lacks DAMAGE or XTEST\n");
    return 2;
  }
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "first-window" && argc > 3 && std::strcmp(argv[2], "--") == 0) return firstWindow(d, argv + 3);
  if (mode == "keys") {
    unsigned long pid = 0;
    int count = 500, warmup = 50;
    for (int i = 2; i + 1 < argc; i += 2) {
      std::string a = argv[i];
      if (a == "--pid") pid = std::strtoul(argv[i + 1], nullptr, 10);
      else if (a == "--keys") count = std::atoi(argv[i + 1]);
      else if (a == "--warmup") warmup = std::atoi(argv[i + 1]);
    }
    if (pid) return keys(d, pid, count, warmup);
  }
  if (mode == "quiet") {
    unsigned long pid = 0;
    std::string done;
    double gapMs = 250;
    for (int i = 2; i + 1 < argc; i += 2) {
      std::string a = argv[i];
      if (a == "--pid") pid = std::strtoul(argv[i + 1], nullptr, 10);
      else if (a == "--done") done = argv[i + 1];
      else if (a == "--gap-ms") gapMs = std::atof(argv[i + 1]);
    }
    if (pid && !done.empty()) return quiet(d, pid, done, gapMs);
  }
  std::fprintf(stderr,
               "usage: bench_x_timing first-window -- PROGRAM [ARGS...]\n"
               "       bench_x_timing quiet --pid N --done FILE [--gap-ms 250]\n"
               "       bench_x_timing keys --pid N [--keys 500] [--warmup 50]\n");
  return 2;
}
