#include "tools/replay/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "lib/os/paths.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "platform/raster/png_writer.h"
#include "lib/os/places.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/cell_text.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"
#include "lib/te/vid/vid_internal.h"
#include "lib/util/keynames.h"
#include "tools/replay/reply_log.h"

namespace bv::replay {
namespace {

struct Session {
  explicit Session(bool keepReplies) : replies(keepReplies) {}
  ReplyLog replies;
  std::string codepage;
  bool sizeChanged = false;  // the screen's rows or columns changed (status line, 132 columns)
};

Session* g_session = nullptr;

std::string escapeBytes(std::string_view bytes);

// Replies are escaped as they come, so that only the log's bounded text is kept.
int captureBytes(te* t, const char* bytes, int length) {
  (void)t;
  if (!g_session || length <= 0) return length;
  ReplyLog& log = g_session->replies;
  log.countBytes(static_cast<size_t>(length));
  if (log.keep()) log.append(escapeBytes(std::string_view(bytes, static_cast<size_t>(length))));
  return length;
}

int captureByte(te* t, int byte) {
  const char c = static_cast<char>(byte);
  captureBytes(t, &c, 1);
  return 1;
}

void sizeChanged(te*, int, int) {
  if (g_session) g_session->sizeChanged = true;
}

std::string codepagePath(int ibm) {
  (void)ibm;
  return g_session ? g_session->codepage : std::string();
}

std::string escapeBytes(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

bool parseInt(const std::string& s, int& out) {
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 10);
  if (s.empty() || *end) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool isEmptyRecordLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  return first != std::string::npos && line[first] == '-' && line.find_first_not_of(" \t\r", first + 1) == std::string::npos;
}

std::vector<int> parseKeys(const std::string& text, KeyFamily family, std::string& error) {
  static const char* const kKeyboards[] = {"a character session", "--mode 3270", "--mode 5250"};
  std::vector<int> keys;
  const char* p = text.c_str();
  while (*p) {
    if (*p == '<') {
      const char* end = p + 1;
      while (*end && *end != '>' && *end != '<' && !isspace(static_cast<unsigned char>(*end))) ++end;
      if (*end == '>' && end > p + 1) {
        const std::string name(p + 1, end);
        const int code = keyCodeForName(name, family);
        if (code < 0) {
          error = "--keys: <" + name + "> is no key of " + kKeyboards[static_cast<int>(family)] +
                  (isKeyName(name) ? "" : " (unknown key name)");
          return {};
        }
        keys.push_back(code);
        p = end + 1;
        continue;
      }
    }
    uint8_t value = 0;
    if (!expch(&p, &value)) {
      error = "bad escape in --keys";
      return {};
    }
    keys.push_back(value);
  }
  return keys;
}

long MemoryInput::read(char* buffer, size_t room, std::string&) {
  const size_t n = std::min(room, data_.size() - at_);
  memcpy(buffer, data_.data() + at_, n);
  at_ += n;
  return static_cast<long>(n);
}

FileInput::~FileInput() {
  if (ownFd_) ::close(fd_);
}

bool FileInput::open(const std::string& path, std::string& error, size_t limit) {
  path_ = path;
  limit_ = limit;
  ownFd_ = path != "-";
  fd_ = ownFd_ ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
  if (fd_ < 0) {
    ownFd_ = false;
    error = "cannot read " + path + ": " + strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) {
    error = path + " is larger than the input limit of " + std::to_string(limit) + " bytes";
    return false;
  }
  return true;
}

long FileInput::read(char* buffer, size_t room, std::string& error) {
  // One byte past the limit tells an input of exactly the limit from a longer one.
  const size_t want = std::min(room, limit_ + 1 - taken_);
  ssize_t n;
  do {
    n = ::read(fd_, buffer, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    error = "cannot read " + path_ + ": " + strerror(errno);
    return -1;
  }
  taken_ += static_cast<size_t>(n);
  if (taken_ > limit_) {
    error = path_ + " is larger than the input limit of " + std::to_string(limit_) + " bytes";
    return -1;
  }
  return static_cast<long>(n);
}

bool readInput(const std::string& path, std::string& data, std::string& error, size_t limit) {
  FileInput input;
  if (!input.open(path, error, limit)) return false;
  std::vector<char> block(kReplayBlock);
  for (long n; (n = input.read(block.data(), block.size(), error)) != 0;) {
    if (n < 0) {
      std::string().swap(data);
      return false;
    }
    data.append(block.data(), static_cast<size_t>(n));
  }
  return true;
}

std::string usage() {
  return "usage: brisvale-replay --emulate N [--rows R] [--cols C] [--codepage FILE] [--keys TEXT]\n"
         "                       [--png FILE [--blinks N] [--cell WxH]] [--cells] [--replies] [--bytewise] FILE\n"
         "       brisvale-replay --mode 3270 [--model M] [--extended] --records FILE [--keys TEXT] [--replies]\n"
         "                       [--png FILE]\n"
         "       brisvale-replay --mode 5250 [--model M] --records FILE [--keys TEXT] [--replies] [--png FILE]\n"
         "The stream goes to the engine as a session's receive loop hands it over: pieces of\n"
         "1024 bytes, drawing off after a full piece and one repaint at the end. --bytewise\n"
         "feeds it one byte at a time with drawing on instead.\n"
         "In the IBM modes FILE holds one host record a line in hex (3270: command byte first;\n"
         "5250: the header included); # starts a comment, and a line holding only - is a record\n"
         "end with no data. Input larger than " + std::to_string(kReplayInputMax >> 20) + " MiB is refused.\n"
         "--keys types characters (escapes \\r \\e ^C \\x1b; a < as \\x3c) and named keys as <NAME>.\n" +
         keyNamesHelp();
}

bool parseArgs(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--emulate" || a == "--rows" || a == "--cols") {
      if (!value(v)) return false;
      int n;
      if (!parseInt(v, n)) {
        error = a + ": not a number: " + v;
        return false;
      }
      (a == "--emulate" ? o.emulate : a == "--rows" ? o.rows : o.cols) = n;
    } else if (a == "--codepage") {
      if (!value(o.codepage)) return false;
    } else if (a == "--keys") {
      if (!value(o.keys)) return false;
    } else if (a == "--png") {
      if (!value(o.png)) return false;
    } else if (a == "--blinks") {
      if (!value(v)) return false;
      if (!parseInt(v, o.blinks) || o.blinks < 0) {
        error = "--blinks: not a count: " + v;
        return false;
      }
    } else if (a == "--cell") {
      if (!value(v)) return false;
      size_t x = v.find('x');
      if (x == std::string::npos || !parseInt(v.substr(0, x), o.cellWidth) || !parseInt(v.substr(x + 1), o.cellHeight) ||
          o.cellWidth < kReplayCellMin || o.cellWidth > kReplayCellMaxWidth || o.cellHeight < kReplayCellMin ||
          o.cellHeight > kReplayCellMaxHeight) {
        error = "--cell: not a cell size WxH (width " + std::to_string(kReplayCellMin) + " to " +
                std::to_string(kReplayCellMaxWidth) + ", height " + std::to_string(kReplayCellMin) + " to " +
                std::to_string(kReplayCellMaxHeight) + " pixels): " + v;
        return false;
      }
    } else if (a == "--mode") {
      if (!value(v)) return false;
      if (v != "3270" && v != "5250") {
        error = "--mode: 3270 or 5250: " + v;
        return false;
      }
      o.mode = std::stoi(v);
    } else if (a == "--model") {
      if (!value(v)) return false;
      if (!parseInt(v, o.model) || o.model < 0) {
        error = "--model: not a model number: " + v;
        return false;
      }
    } else if (a == "--extended") {
      o.extended = true;
    } else if (a == "--records") {
      if (!value(v)) return false;
      if (!o.file.empty()) {
        error = "more than one input file";
        return false;
      }
      o.file = v;
    } else if (a == "--cells") {
      o.cells = true;
    } else if (a == "--replies") {
      o.replies = true;
    } else if (a == "--bytewise") {
      o.bytewise = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      error = "unknown option " + a;
      return false;
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      error = "more than one input file";
      return false;
    }
  }
  if (o.mode == 3270 || o.mode == 5250) {
    if (o.mode == 3270 && o.model == -1) o.model = 2;
    if (o.mode == 3270 && (o.model < 2 || o.model > 5)) {
      error = "--model: a 3278 model from 2 to 5: " + std::to_string(o.model);
      return false;
    }
    if (o.file.empty()) {
      error = "--records FILE is required";
      return false;
    }
    return true;
  }
  if (o.emulate < 0 || o.emulate >= kEmulateCount) {
    error = "--emulate N with N from 0 to 29 is required";
    return false;
  }
  if (o.file.empty()) {
    error = "no input file";
    return false;
  }
  if (o.rows < 0 || o.rows > kTeMaxRows || o.cols < 0 || o.cols > kTeMaxCols) {
    error = "--rows must be 1 to 250 and --cols 1 to 132";
    return false;
  }
  return true;
}

namespace {

// The window of a replay with --png, set up as the runtime sets up its session window:
// a graphics context, the window record handed to the engine, and a resize that makes
// the fonts follow the window.
struct Window {
  pgl_s* context = nullptr;
  ~Window() {
    if (context) winfree(context);
  }
};

void openWindow(Window& w) {
  g_retinaScale = 1.0;
  w.context = wininit(nullptr);
  winopen(w.context, nullptr, 768, 600);
}

// The runtime's resize of a character session: the window's pixels, fonts fitted to the
// rows and columns, the caret and a full repaint.
void resizeWindow(Window& w, te* t, int cellWidth, int cellHeight) {
  int width = t->cols * cellWidth;
  int height = (t->rows + t->statline) * cellHeight;
  winsetsize(w.context, width, height);
  TeWindowResized(t, width, height);
  vidsync(t);
}

// The framebuffer as the terminal view shows it: the caret, when visible, is a rectangle
// in the caret colour over the pixels.
bool writePicture(pgl_s* c, te* t, const std::string& path, std::string& error) {
  raster::Screen* s = c->screen;
  if (!c->caretvisible || t->sbview) return winwritepng(c, path.c_str(), &error) == 1;
  std::vector<uint32_t> pixels(static_cast<size_t>(s->xres) * s->yres);
  for (int y = 0; y < s->yres; ++y)
    for (int x = 0; x < s->xres; ++x) pixels[static_cast<size_t>(y) * s->xres + x] = s->pixel(x, y);
  uint32_t caret = raster::pixelOf(c->caretcolor | 0xFF000000u);
  for (int y = std::max(c->carety, 0); y < std::min(c->carety + c->caretheight, s->yres); ++y)
    for (int x = std::max(c->caretx, 0); x < std::min(c->caretx + c->caretwidth, s->xres); ++x)
      pixels[static_cast<size_t>(y) * s->xres + x] = caret;
  return raster::writePng(path, pixels.data(), s->xres, s->yres, s->xres * 4, &error);
}

// The receive loop's road: each block of the stream as it is read, in pieces of the
// loop's read size through the whole-read entry (a piece cut by a block's end waits for
// the next block, so the pieces are those of the whole stream), drawing switched off
// after a full piece, and at the end the timer tick's work: drawing on again and one
// repaint of the screen. --bytewise: each byte through ttyout, drawing on.
bool feedAsReceived(te* t, Input& input, bool bytewise, std::string& error) {
  const bool drawing = t->vidon != 0;
  std::vector<uint8_t> block(kReplayPiece + kReplayBlock);
  size_t kept = 0;  // the start of a piece, moved to the front of the block
  auto feed = [t](const uint8_t* bytes, size_t n) {
    if (n >= kReplayPiece - 1) t->vidon = 0;
    ttyoutbuf(t, bytes, static_cast<int>(n));
  };
  for (;;) {
    long n = input.read(reinterpret_cast<char*>(block.data() + kept), kReplayBlock, error);
    if (n < 0) return false;
    if (n == 0) break;
    if (g_session && g_session->replies.failed()) {
      error = g_session->replies.error();
      return false;
    }
    const size_t have = kept + static_cast<size_t>(n);
    if (bytewise) {
      for (size_t i = 0; i < have; ++i) ttyout(t, block[i]);
      continue;
    }
    const size_t whole = have - have % kReplayPiece;
    for (size_t at = 0; at < whole; at += kReplayPiece) feed(block.data() + at, kReplayPiece);
    kept = have - whole;
    memmove(block.data(), block.data() + whole, kept);
  }
  if (!bytewise && kept > 0) feed(block.data(), kept);
  if (g_session && g_session->replies.failed()) {
    error = g_session->replies.error();
    return false;
  }
  if (bytewise) return true;
  if (drawing && !t->vidon) {
    t->vidon = 1;
    vredraw(t);
  }
  ttflush(t);
  return true;
}

}  // namespace

int run(const Options& o, const std::string& data, std::string& out, std::string& error) {
  MemoryInput input(data);
  return run(o, input, out, error);
}

int run(const Options& o, Input& input, std::string& out, std::string& error) {
  std::ostringstream text;
  const int status = run(o, input, text, error);
  out += text.str();
  return status;
}

int run(const Options& o, Input& input, std::ostream& out, std::string& error) {
  if (o.mode == 5250 || o.mode == 3270) {
    std::string data;
    std::vector<char> block(kReplayBlock);
    for (long n; (n = input.read(block.data(), block.size(), error)) != 0;) {
      if (n < 0) return 2;
      data.append(block.data(), static_cast<size_t>(n));
    }
    return o.mode == 5250 ? run5250(o, data, out, error) : run3270(o, data, out, error);
  }
  int id = emulateEngineIds[o.emulate];
  if (emulateMode(o.emulate) != kModeCharacter || !te_proc_for_id(id)) {
    error = "emulate index " + std::to_string(o.emulate) + " (" +
            (emulateTermNames[o.emulate] ? emulateTermNames[o.emulate] : "IBM") + "): not available yet";
    return 2;
  }
  Session session(o.replies);
  session.codepage = o.codepage;
  if (session.codepage.empty()) {
    std::string bundled = bundle_dir() + "/codepage.dat";
    if (filexists(bundled.c_str())) session.codepage = bundled;
  } else if (!filexists(session.codepage.c_str())) {
    error = "code-page file not found: " + session.codepage;
    return 2;
  }
  g_session = &session;
  TeAppHooks hooks;
  hooks.comout = captureByte;
  hooks.bcomout = captureBytes;
  hooks.app_codepage_file_path = codepagePath;
  hooks.windowSizeChanged = sizeChanged;

  Window window;
  if (!o.png.empty()) openWindow(window);
  auto t = std::make_unique<te>();
  te_set_app_hooks(t.get(), &hooks);
  HWND hwnd = window.context ? wingethwnd(window.context) : nullptr;
  TEInit(t.get(), hwnd);
  VidInit(t.get(), hwnd);
  // Host tables of the code-page file's default section, and its Unicode mapping for the
  // output.
  if (!session.codepage.empty()) {
    const char* f = session.codepage.c_str();
    SetEmOutCP(t.get(), f, "");
    SetEmInCP(t.get(), f, "");
    SetKbdCP(t.get(), f, "");
    SetVidCP(t.get(), f, "");
    t->tcsuni = TCSBuildReverse(t->unitcs);
  }
  t->emulation_id = id;
  if (!TeNew(t.get())) {
    g_session = nullptr;
    error = "emulation could not be bound";
    return 2;
  }
  // Host text is UTF-8, as a session's default configuration ("MBMode" 1) takes it.
  t->mbmode = 1;
  if (window.context) {
    // The terminal fonts, the caret and line graphics as the engine's creation sets them.
    static const char* const kFaces[3] = {"termcs1", "termcs2", "termcs3"};
    static const char* const kTables[3] = {"STD TERM TCS1.cpo", "STD TERM TCS2.cpo", "STD TERM TCS3.cpo"};
    for (int i = 0; i < 3; ++i) VidLoadFont(t.get(), kFaces[i], session.codepage.c_str(), kTables[i], -1, 0, 0);
    vidcurtype(t.get(), 1);
    vblink(t.get(), 1);
    t->vecgraph = 1;
    // The runtime gives the caret the configured cursor colour; without a configuration
    // the caret takes the text colour of the default attribute.
    uint32_t fg = t->rgbmap[7], bg = 0;
    vidAttrColours(t.get(), EmGetDefaultAttr(t.get()), &fg, &bg);
    winsetcurcolor(window.context, t->cursorcolor ? t->cursorcolor : fg);
  }
  if (o.rows || o.cols) {
    t->attr = EmGetDefaultAttr(t.get());
    // As the runtime sizes a screen: the size the engine's reset gave is kept as it is
    // (a resize lays out every page and the history again).
    const int rows = o.rows ? o.rows : t->rows, cols = o.cols ? o.cols : t->cols;
    if (rows != t->rows || cols != t->cols) vsetsize(t.get(), rows, cols, 1);
    t->maxlf = t->rows - 1;
  }
  if (window.context) resizeWindow(window, t.get(), o.cellWidth, o.cellHeight);
  session.sizeChanged = false;
  if (!feedAsReceived(t.get(), input, o.bytewise, error)) {
    g_session = nullptr;
    if (window.context) vidRelease(t.get());
    return 2;
  }
  // A screen that changed size (a status line, 132 columns) gets the window the runtime
  // gives it: cells of the same size, and a full repaint.
  if (window.context && session.sizeChanged) resizeWindow(window, t.get(), o.cellWidth, o.cellHeight);
  for (int i = 0; window.context && i < o.blinks; ++i) TimerCB(t.get());
  vidsync(t.get());
  if (!o.keys.empty()) {
    std::vector<int> keys = parseKeys(o.keys, KeyFamily::Character, error);
    if (!error.empty()) {
      g_session = nullptr;
      if (window.context) vidRelease(t.get());
      return 2;
    }
    for (int k : keys)
      if (!fnkey(t.get(), k) && k < 256) comout(t.get(), k);
  }

  if (session.replies.failed()) {
    error = session.replies.error();
    g_session = nullptr;
    if (window.context) vidRelease(t.get());
    return 2;
  }
  out << screenText(t.get());
  // Per row: the line attribute, then runs of columns with one attribute.
  if (o.cells)
    for (int r = 0; r < t->rows; ++r) out << cellRuns(t.get(), r) << "\n";
  int status = 0;
  if (o.replies) {
    out << "replies ";
    if (!session.replies.writeTo(out)) {
      error = "the replies could not be read back";
      status = 2;
    }
    out << "\n";
  }
  if (window.context) {
    if (!writePicture(window.context, t.get(), o.png, error)) {
      error = "--png: " + error;
      status = 2;
    }
    vidRelease(t.get());
  }
  g_session = nullptr;
  return status;
}

}  // namespace bv::replay
