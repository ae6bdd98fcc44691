#include "session/keylayouts/user_keymap.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "lib/os/files.h"
#include "session/config/file_store.h"
#include "session/config/whole_number.h"
#include "session/keylayouts/keyboard_file.h"
#include "lib/os/places.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

constexpr size_t kLineLimit = 1023;  // the reader's line limit, the writer's entry limit
constexpr const char* kFileName = "user.bvcodepage";
constexpr NumberRange kKeyValue{"Key value", 1, 65535};

bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

MorUserKeymap::MorUserKeymap() = default;
MorUserKeymap::~MorUserKeymap() = default;

void MorUserKeymap::allocateUserKeymap() {
  table_ = std::make_unique<Table>();
  unread_.clear();
}

void MorUserKeymap::freeUserKeymap() {
  table_.reset();
  unread_.clear();
}

const std::string* MorUserKeymap::entry(uint16_t value) const {
  if (!table_ || !(*table_)[value]) return nullptr;
  return &*(*table_)[value];
}

std::string MorUserKeymap::writePath() {
  std::string folder = MorFileHandler::codepageFilePath();
  return folder.empty() ? std::string() : folder + "/" + kFileName;
}

std::string MorUserKeymap::readPath() {
  std::string own = writePath();
  if (!own.empty() && isFile(own)) return own;
  std::string bundled = bundle_dir() + "/" + kFileName;
  if (isFile(bundled)) return bundled;
  return own;
}

void MorUserKeymap::loadUserKeymap() {
  errors_.clear();
  std::string path = readPath();
  if (path.empty()) {
    freeUserKeymap();
    return;
  }
  // A key map is a few kilobytes: a larger file, or what is not a regular file, is refused.
  constexpr size_t kMaxKeymapFile = 1 << 20;
  std::string text, why;
  if (read_regular_file(path, kMaxKeymapFile, text, &why) != FileRead::Ok) {
    if (!why.empty()) TE_Trace(kTraceErrors, "MorUserKeymap: %s\n", why.c_str());
    return;
  }
  allocateUserKeymap();
  const std::string origin = path.substr(path.find_last_of('/') + 1);
  auto error = [&](const Line& line, const std::string& why) {
    std::string told = origin + ":" + std::to_string(line.lineNumber) + ": " + why;
    TE_Trace(kTraceErrors, "%s\n", told.c_str());
    errors_.push_back(std::move(told));
  };
  auto take = [&](const Line& line) {
    (*table_)[line.value] = line.entry;
    // An option of the entry that a key cannot take is told here, once, not at every key.
    std::vector<std::string> refused;
    MorKeyModel().takeKeymapEntry(line.entry, &refused);
    for (const std::string& why : refused) error(line, why);
  };
  auto refuse = [&](const Line& line, const std::string& why) {
    error(line, why);
    unread_.emplace_back(text.substr(line.offset, line.length));
  };
  if (!readEntries(text, take, refuse)) freeUserKeymap();
}

bool MorUserKeymap::readEntries(std::string_view text, const std::function<void(const Line&)>& entry,
                                const Refusal& refused) {
  bool inSection = false;
  int lineNumber = 0;
  for (size_t lineStart = 0; lineStart < text.size();) {
    ++lineNumber;
    size_t lf = text.find('\n', lineStart);
    const std::string_view line = text.substr(lineStart, lf == std::string_view::npos ? std::string_view::npos : lf - lineStart);
    // Lines are read with the limit of 1023 bytes; the rest of a longer line is a line
    // of its own.
    for (size_t at = 0; at < line.size() || at == 0; at += kLineLimit) {
      std::string piece(line.substr(std::min(at, line.size()), kLineLimit));
      if (piece.empty() || piece[0] == '\0' || piece[0] == '\r') break;
      if (piece[0] == '[') {
        if (inSection) return true;  // a further section ends the key map
        inSection = piece.compare(1, 4, "user") == 0;
        continue;
      }
      if (!inSection) continue;
      size_t eq = piece.find('=', 1);
      if (eq == std::string::npos) continue;  // no entry text: ignored
      size_t stop = piece.find_first_of("\r\n", eq + 1);
      std::string value = piece.substr(eq + 1, stop == std::string::npos ? std::string::npos : stop - eq - 1);
      if (value.empty()) continue;  // an empty entry is no entry
      Line line{0, std::move(value), lineStart + at, piece.size(), lineNumber};
      const std::string_view number = std::string_view(piece).substr(0, eq);
      if (auto problem = numberProblem(kKeyValue, number)) {
        if (refused)
          refused(line, "\"" + MorFileHandler::shownName(piece.substr(0, stop)) + "\" not read: " + *problem);
        continue;
      }
      line.value = static_cast<uint16_t>(*wholeNumber(number));
      entry(line);
    }
    if (lf == std::string_view::npos) break;
    lineStart = lf + 1;
  }
  return inSection;
}

std::string MorUserKeymap::textWithout(std::string_view text, const std::function<bool(const Line&)>& leaveOut) {
  std::string out;
  size_t copied = 0;
  readEntries(text, [&](const Line& line) {
    if (!leaveOut(line)) return;
    out.append(text.substr(copied, line.offset - copied));
    copied = line.offset + line.length;
    // A line that was this piece alone goes with its line feed.
    const bool wholeLine = (line.offset == 0 || text[line.offset - 1] == '\n') &&
                           (copied == text.size() || text[copied] == '\n');
    if (wholeLine && copied < text.size()) ++copied;
  });
  out.append(text.substr(copied));
  return out;
}

bool MorUserKeymap::writeUserKeymap() {
  if (!table_) allocateUserKeymap();
  std::string path = writePath();
  if (path.empty()) return false;
  std::string content = "[user.keyboard]\n";
  for (size_t v = 0; v < table_->size(); ++v)
    if ((*table_)[v]) content += std::to_string(v) + "=" + *(*table_)[v] + "\n";
  for (const std::string& line : unread_) content += line + "\n";
  bool ok = MorFileHandler::replaceFile(path, content);
  if (!ok) TE_Trace(kTraceErrors, "user key map: cannot write %s\n", path.c_str());
  return ok;
}

std::string MorUserKeymap::escapeText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
        // An escape of the text stays as it is; a backslash at the end is doubled so it
        // cannot take the closing "]".
        if (i + 1 < text.size()) {
          out += c;
          out += text[++i];
          if (text[i] == '\r' || text[i] == '\n') out.back() = text[i] == '\r' ? 'r' : 'n';
        } else {
          out += "\\\\";
        }
        break;
      case ';': out += "\\;"; break;
      case ']': out += "\\]"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\000"; break;
      default: out += c;
    }
  }
  return out;
}

bool MorUserKeymap::mapUserKey(uint16_t value, const std::string* text, const std::string* label) {
  if (value == 0) return false;
  if (!table_) allocateUserKeymap();
  std::optional<std::string> entry;
  if (text) {
    entry = "[" + escapeText(label ? *label : std::string()) + ";;keyString=" + escapeText(*text) + "]";
    // The whole line must fit the reader's limit, or the entry would come back cut.
    if (std::to_string(value).size() + 1 + entry->size() > kLineLimit) {
      TE_Trace(kTraceErrors, "user key map: entry of key %u too long, not stored\n", value);
      return false;
    }
  }
  (*table_)[value] = std::move(entry);
  return writeUserKeymap();
}

}  // namespace bv
