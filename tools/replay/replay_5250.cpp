// brisvale-replay --mode 5250: host records, one a line in hex, through the 5250 engine
// as the session runtime hands them over; the screen, the cursor and the records the
// engine sent back.
#include <cctype>
#include <cstdio>
#include <sstream>

#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/te/te/cell_text.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "tools/replay/replay.h"
#include "tools/replay/reply_log.h"

namespace bv::replay {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The records of the file: blank lines and lines starting with # are skipped; blanks
// between hex digits are allowed.
bool parseRecords(const std::string& text, std::vector<std::vector<uint8_t>>& records, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<uint8_t> record;
    if (isEmptyRecordLine(line)) {
      records.push_back(std::move(record));
      continue;
    }
    int high = -1;
    for (char c : line) {
      if (c == ' ' || c == '\t' || c == '\r') continue;
      const int d = hexDigit(c);
      if (d < 0) {
        error = "line " + std::to_string(number) + ": not a hex digit: " + std::string(1, c);
        return false;
      }
      if (high < 0) {
        high = d;
      } else {
        record.push_back(static_cast<uint8_t>(high << 4 | d));
        high = -1;
      }
    }
    if (high >= 0) {
      error = "line " + std::to_string(number) + ": odd number of hex digits";
      return false;
    }
    records.push_back(std::move(record));
  }
  return true;
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string out;
  char piece[3];
  for (uint8_t b : bytes) {
    snprintf(piece, sizeof piece, "%02X", b);
    out += piece;
  }
  return out;
}

}  // namespace

int run5250(const Options& o, const std::string& data, std::ostream& out, std::string& error) {
  std::vector<std::vector<uint8_t>> records;
  if (!parseRecords(data, records, error)) return 2;
  std::vector<int> keys;
  if (!o.keys.empty()) {
    keys = parseKeys(o.keys, KeyFamily::Ibm5250, error);
    if (!error.empty()) return 2;
  }

  g_retinaScale = 1.0;
  pgl_s* context = wininit(nullptr);
  winopen(context, nullptr, 768, 600);
  CTe5250Ctrl* control = CreateTe5250Ctrl(context->window).release();
  if (!control) {
    winfree(context);
    error = "the 5250 screen could not be made";
    return 2;
  }
  IbmScreen* r = control->screen();
  ReplyLog replies(o.replies);
  control->setSendHook([&](const uint8_t* bytes, int length, bool) {
    replies.countBytes(static_cast<size_t>(length));
    if (replies.keep()) replies.append("reply " + hexOf(std::vector<uint8_t>(bytes, bytes + length)) + "\n");
  });
  if (o.model >= 0) control->setTerminalIndex(o.model);
  control->OnConnect();
  // A window just large enough for the screen's cells and its status line.
  const auto fit = [&] {
    const CSize cell = control->GetCharSize();
    const int width = control->GetNumColumns() * cell.cx;
    const int height = (control->GetNumLines() + 2) * cell.cy;
    winsetsize(context, width, height);
    control->OnSize(0, width, height);
  };
  fit();
  // Each record as the runtime hands over a host record: its bytes with the record end
  // (an empty record: the end alone).
  static const uint8_t kNoData = 0;
  for (const std::vector<uint8_t>& record : records)
    if (!replies.failed()) control->GotData(record.empty() ? &kNoData : record.data(), static_cast<int>(record.size()), 1);
  // Keys as the key road hands them over: the engine's own code of each.
  for (int key : keys)
    if (const int code = ibmEngineKey(KeyFamily::Ibm5250, key); code >= 0) control->ProcessKey(static_cast<unsigned>(code));
  fit();
  control->Redraw();
  stdiopaint(r, nullptr);

  if (replies.failed()) {
    error = replies.error();
    control->OnDestroy();
    delete control;
    winfree(context);
    return 2;
  }
  const int rows = control->GetNumLines(), columns = control->GetNumColumns();
  for (int row = 0; row < rows; ++row) {
    std::string line;
    for (int col = 0; col < columns; ++col) {
      const uint16_t u = fws_shown(r, rows - 1 - row, col);
      appendUtf8(line, u < 0x20 ? ' ' : u);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  out << "cursor " << rows - 1 - r->caretRow << " " << r->caretCol << "\n";
  int status = 0;
  if (!replies.writeTo(out)) {
    error = "the replies could not be read back";
    status = 2;
  }
  if (!o.png.empty() && winwritepng(context, o.png.c_str(), &error) != 1) {
    error = "--png: " + error;
    status = 2;
  }
  control->OnDestroy();
  delete control;
  winfree(context);
  return status;
}

}  // namespace bv::replay
