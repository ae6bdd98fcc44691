// The 3270 mode of brisvale-replay: host records given as hex lines go through the 3270
// engine's record assembly as the runtime passes them; keys are typed after them; the
// screen, the cursor and every record sent to the host are printed.
#include <cctype>
#include <memory>
#include <sstream>

#include "lib/ite/fws/fws.h"
#include "lib/ite/te3270/te3270_render.h"
#include "lib/ite/te3270/te3270_state.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "tools/replay/replay.h"
#include "tools/replay/reply_log.h"

namespace bv::replay {

namespace {

std::string hexOf(const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// One line of hex digits (blanks allowed) as bytes; false for anything else.
bool parseHexLine(const std::string& line, std::vector<uint8_t>& out) {
  int high = -1;
  for (char ch : line) {
    if (isspace(static_cast<unsigned char>(ch))) continue;
    if (!isxdigit(static_cast<unsigned char>(ch))) return false;
    int v = isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (tolower(ch) - 'a' + 10);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}

}  // namespace

int run3270(const Options& o, const std::string& data, std::ostream& out, std::string& error) {
  std::vector<std::vector<uint8_t>> records;
  std::istringstream in(data);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    std::vector<uint8_t> record;
    if (isEmptyRecordLine(line)) {
      records.emplace_back();
      continue;
    }
    if (!parseHexLine(line, record)) {
      error = "line " + std::to_string(number) + ": not a record in hex";
      return 2;
    }
    records.push_back(std::move(record));
  }
  std::vector<int> keys;
  if (!o.keys.empty()) {
    keys = parseKeys(o.keys, KeyFamily::Ibm3270, error);
    if (!error.empty()) return 2;
  }

  Te3270State s;
  ReplyLog replies(o.replies);
  std::vector<uint8_t> pending;
  s.tx_send = [&](Te3270State& st) {
    if (replies.keep()) pending.insert(pending.end(), st.sendBuffer.begin(), st.sendBuffer.end());
    replies.countBytes(st.sendBuffer.size());
    st.sendBuffer.clear();
    if (st.sendEOR) {
      replies.append("reply " + hexOf(pending) + "\n");
      pending.clear();
      st.sendEOR = false;
    }
  };
  emu_changeto(s, o.model - 1);
  get_ttype(s, o.model - 1, o.extended ? 1 : 0);
  SetIn3270(s, 1, 1);

  // The picture: a window as the session's, the screen record painted as the engine
  // paints it.
  pgl_s* context = nullptr;
  std::unique_ptr<IbmScreen> r;
  if (!o.png.empty()) {
    g_retinaScale = 1.0;
    context = wininit(nullptr);
    winopen(context, nullptr, 768, 600);
    HWND window = wingethwnd(context);
    r = std::make_unique<IbmScreen>();
    r->autosizeOn = 1;
    r->hwnd = window;
    StdInit(r.get(), window);
    fws_setcolormode(r.get(), 1);
    loadDefaultColors(r.get());
    UpdateDefColors(r.get());
    fws_setwrapline(r.get(), 0);
    initscr(r.get(), s);
    fws_showcaret(r.get(), 1);
  }

  // Each record as the runtime hands over a host record: its bytes with the record end
  // (an empty record: the end alone).
  static const uint8_t kNoData = 0;
  for (const auto& record : records) {
    if (replies.failed()) break;
    s.rxEOR = true;
    tn3270_output(s, record.empty() ? &kNoData : record.data(), static_cast<int>(record.size()));
  }
  for (int k : keys) tn3270_input(s, ibmEngineKey(KeyFamily::Ibm3270, k));
  if (replies.failed()) {
    error = replies.error();
    if (context) {
      r->caretDrawn = 0;
      r.reset();
      winfree(context);
    }
    return 2;
  }

  for (int row = 0; row < s.screenRows; ++row) {
    std::string line = ScreenRow(s, row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  out << "cursor " << s.cursorAddress / s.screenCols << " " << s.cursorAddress % s.screenCols << "\n";
  int status = 0;
  if (!replies.writeTo(out)) {
    error = "the replies could not be read back";
    status = 2;
  }
  if (context) {
    RefreshScreen(r.get(), s);
    snprintf(r->statusText, sizeof r->statusText, "%s", s.statusText.c_str());
    paintStatus(r.get());
    if (!winwritepng(context, o.png.c_str(), &error)) {
      error = "--png: " + error;
      status = 2;
    }
    r->caretDrawn = 0;
    r.reset();
    winfree(context);
  }
  return status;
}

}  // namespace bv::replay
