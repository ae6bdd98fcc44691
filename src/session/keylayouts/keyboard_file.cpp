#include "session/keylayouts/keyboard_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include "lib/os/files.h"
#include "session/config/file_store.h"
#include "session/config/whole_number.h"
#include "session/keylayouts/user_keymap.h"
#include "lib/tedebug/trace.h"
#include "lib/util/strings.h"

namespace bv {

namespace {

// A whole number a layout gives for `name`, when it is one in [low, high]; else nothing,
// and `refused` (when given) is told the text as it stands in the file and why.
std::optional<int32_t> layoutNumber(const char* name, long low, long high, std::string_view value,
                                    std::string_view written, std::vector<std::string>* refused) {
  const NumberRange range{name, low, high};
  if (auto problem = numberProblem(range, value)) {
    if (refused) refused->push_back("\"" + MorFileHandler::shownName(written) + "\" not read: " + *problem);
    return std::nullopt;
  }
  return static_cast<int32_t>(*wholeNumber(value));
}

// Points of a fixed layout size, and the pixels of a font: more than any screen shows.
constexpr long kMostPoints = 10000;
constexpr long kLargestFont = 1000;

float toFloat(const std::string& value) {
  float f = std::strtof(value.c_str(), nullptr);
  return std::isfinite(f) ? f : 0.0f;
}

// Runs the escape scanner over text: plain bytes go to plain(), escapes to code().
template <class Plain, class Code>
void scanEscapes(std::string_view text, Plain plain, Code code) {
  enum { kPlain, kBackslash, kOctal, kHex } state = kPlain;
  uint32_t value = 0;
  int digits = 0;
  for (char ch : text) {
    uint8_t b = static_cast<uint8_t>(ch);
    switch (state) {
      case kPlain:
        if (b == '\\') {
          state = kBackslash;
        } else {
          plain(ch);
        }
        break;
      case kBackslash:
        state = kPlain;
        switch (b) {
          case 't': code(9); break;
          case 'r': code(13); break;
          case 'n': code(10); break;
          case 'b': code(8); break;
          case 'e': code(27); break;
          case 'x': state = kHex, value = 0, digits = 0; break;
          default:
            if (b >= '0' && b <= '3') {
              state = kOctal, value = b - '0', digits = 1;
            } else {
              plain(ch);
            }
        }
        break;
      case kOctal:
        if (b < '0' || b > '7') {
          state = kPlain;  // dropped with the byte that cut it
          break;
        }
        value = value * 8 + (b - '0');
        if (++digits == 3) code(value), state = kPlain;
        break;
      case kHex: {
        int d = b >= '0' && b <= '9' ? b - '0' : b >= 'a' && b <= 'f' ? b - 'a' + 10 : b >= 'A' && b <= 'F' ? b - 'A' + 10 : -1;
        if (d < 0) {
          state = kPlain;
          break;
        }
        value = value * 16 + d;
        if (++digits == 4) code(value), state = kPlain;
        break;
      }
    }
  }
}

// Position of the first ";;" at or after from that no backslash escapes; end when none.
const char* findSeparator(const char* from, const char* end) {
  for (const char* p = from; p < end; ++p) {
    if (*p == '\\') {
      ++p;
      continue;
    }
    if (*p == ';' && p + 1 < end && p[1] == ';') return p;
  }
  return end;
}

}  // namespace

std::string decodeString(std::string_view text) {
  std::string out;
  scanEscapes(
      text, [&](char c) { out += c; },
      [&](uint32_t code) {
        if (code) appendUtf8(out, code);
      });
  return out;
}

namespace {

void appendUtf16(std::u16string& out, const std::string& utf8) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t left = utf8.size();
  while (left) {
    uint32_t u = 0;
    int n = MorKeyboardModel::readUTF8(p, left, &u);
    if (u >= 0x10000 && u <= 0x10FFFF) {
      u -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (u >> 10));
      out += static_cast<char16_t>(0xDC00 + (u & 0x3FF));
    } else {
      out += static_cast<char16_t>(u & 0xFFFF);
    }
    p += n;
    left -= n;
  }
}

}  // namespace

std::u16string decodeStringUtf16(std::string_view text) {
  std::u16string out;
  std::string pending;
  scanEscapes(
      text, [&](char c) { pending += c; },
      [&](uint32_t code) {
        appendUtf16(out, pending);
        pending.clear();
        out += static_cast<char16_t>(code & 0xFFFF);
      });
  appendUtf16(out, pending);
  return out;
}

// ---- MorKeyModel ----

MorKeyModel::MorKeyModel() = default;

void MorKeyModel::copyLayoutDefaults(const MorKeyboardModel* layout) {
  keyboard = const_cast<MorKeyboardModel*>(layout);
  spacing = layout->spacing;
  margin = layout->margin;
  fontSize = layout->fontSize;
  shiftFontSize = layout->shiftFontSize;
  keyHeight = layout->keyHeight;
  labelPosition = layout->labelPosition;
  shiftLabelPosition = layout->shiftLabelPosition;
  lineJustification = layout->lineJustification;
  shiftId = layout->defaultShiftId;
}

MorKeyModel::MorKeyModel(MorKeyboardModel* layout, uint16_t value) : keyChar(value) { copyLayoutDefaults(layout); }

MorKeyModel::MorKeyModel(MorKeyboardModel* layout, const char* start, const char* end,
                         std::vector<std::string>* refused) {
  copyLayoutDefaults(layout);
  parseOptions(start, end, refused);
}

MorKeyModel::MorKeyModel(const MorKeyModel& key)
    : spacing(key.spacing),
      margin(key.margin),
      fontSize(key.fontSize),
      shiftFontSize(key.shiftFontSize),
      keyHeight(key.keyHeight),
      labelPosition(key.labelPosition),
      shiftLabelPosition(key.shiftLabelPosition),
      lineJustification(key.lineJustification),
      keyboard(key.keyboard),
      shiftId(key.shiftId),
      keyChar(key.keyChar),
      label(key.label),
      shiftLabel(key.shiftLabel),
      shiftTo(key.shiftTo),
      shiftLock(key.shiftLock),
      size(key.size),
      blank(key.blank),
      ctrlKey(key.ctrlKey),
      printScreen(key.printScreen),
      scanBarcode(key.scanBarcode),
      hideKey(key.hideKey),
      capsKey(key.capsKey),
      keyFrame(key.keyFrame),
      keyView(nullptr) {}

void MorKeyModel::parseOptions(const char* start, const char* end, std::vector<std::string>* refused) {
  if (start < end && *start == '[') ++start;
  const char* sep = findSeparator(start, end);
  label.assign(start, sep);
  keyString = label;
  while (sep < end) {
    const char* from = sep + 2;
    sep = findSeparator(from, end);
    handleOption(from, sep, refused);
  }
}

namespace {

enum class OptionKind { kSize, kCtrlKey, kPrintScreen, kScanBarcode, kKeyHeight, kFontSize, kShiftFontSize, kHideKey,
                        kRemapped, kLabel, kShiftTo, kShiftLock, kShiftId, kShiftLabel, kShiftLabelPosition,
                        kLabelPosition, kKeyString, kBlank, kCapsKey, kKeyChar };

// Tested in this order; a name matches when its first `compared` bytes equal the
// option's, and "label" and "shiftLabel" only exactly. A whole-number option reads into
// [low, high] (a switch into 0 and 1); other options leave them 0.
struct KeyOption {
  const char* name;
  bool exact;
  OptionKind kind;
  long low = 0, high = 0;
};
const KeyOption kKeyOptions[] = {
    {"size", false, OptionKind::kSize},
    {"ctrlKey", false, OptionKind::kCtrlKey, 0, 1},
    {"printScreen", false, OptionKind::kPrintScreen, 0, 1},
    {"scanBarcode", false, OptionKind::kScanBarcode, 0, 1},
    {"keyHeight", false, OptionKind::kKeyHeight},
    {"fontSize", false, OptionKind::kFontSize},
    {"shiftFontSize", false, OptionKind::kShiftFontSize, 0, kLargestFont},
    {"hideKey", false, OptionKind::kHideKey, 0, 1},
    {"remapped", false, OptionKind::kRemapped, 0, 1},
    {"label", true, OptionKind::kLabel},
    {"shiftTo", false, OptionKind::kShiftTo},
    {"shiftLock", false, OptionKind::kShiftLock},
    {"shiftId", false, OptionKind::kShiftId},
    {"shiftLabel", true, OptionKind::kShiftLabel},
    {"shiftLabelPosition", false, OptionKind::kShiftLabelPosition, 0, 9},
    {"labelPosition", false, OptionKind::kLabelPosition, 0, 9},
    {"keyString", false, OptionKind::kKeyString},
    {"blank", false, OptionKind::kBlank, 0, 1},
    {"capsKey", false, OptionKind::kCapsKey, 0, 1},
    {"keyChar", false, OptionKind::kKeyChar, 0, 65535},
};

const KeyOption* findKeyOption(std::string_view name) {
  for (const KeyOption& o : kKeyOptions) {
    std::string_view known(o.name);
    if (o.exact ? name == known : name.substr(0, known.size()) == known) return &o;
  }
  return nullptr;
}

}  // namespace

void MorKeyModel::handleOption(const char* start, const char* end, std::vector<std::string>* refused) {
  const char* eq = std::find(start, end, '=');
  if (eq == end) return;
  std::string_view name(start, eq - start);
  const char* v = eq + 1;
  while (v < end && *v == ' ') ++v;
  if (v == end) return;
  std::string value(v, end);
  const KeyOption* option = findKeyOption(name);
  if (!option) return;
  // A whole-number option not read leaves its field (and the fields it goes with) as it was.
  std::optional<int32_t> number;
  if (option->high > 0) {
    const std::string_view written(start, end - start);
    number = layoutNumber(option->name, option->low, option->high, value, written, refused);
    if (!number) return;
  }
  std::string layoutName = keyboard ? keyboard->name : std::string();
  switch (option->kind) {
    case OptionKind::kSize: size = toFloat(value); break;
    case OptionKind::kCtrlKey:
      ctrlKey = *number != 0;
      shiftLock = 4;
      shiftTo = shiftId = layoutName;
      break;
    case OptionKind::kPrintScreen:
      printScreen = *number != 0;
      keyChar = kMorPrintScreenKey;
      break;
    case OptionKind::kScanBarcode: scanBarcode = *number != 0; break;
    case OptionKind::kKeyHeight: keyHeight = toFloat(value); break;
    case OptionKind::kFontSize: fontSize = toFloat(value); break;
    case OptionKind::kShiftFontSize: shiftFontSize = static_cast<float>(*number); break;
    case OptionKind::kHideKey: hideKey = *number != 0; break;
    case OptionKind::kRemapped: remapped = *number != 0; break;
    case OptionKind::kLabel: label = value; break;
    case OptionKind::kShiftTo:
      shiftTo = value;
      shiftLock = 4;
      if (shiftId.empty()) shiftId = value;
      break;
    case OptionKind::kShiftLock:
      if (value.size() == 1 && value[0] >= '0' && value[0] <= '9') {
        shiftLock = value[0] - '0';
      } else {
        shiftLock = 1;
        shiftTo = value;
      }
      if (shiftId.empty()) shiftId = shiftTo;
      break;
    case OptionKind::kShiftId: shiftId = value; break;
    case OptionKind::kShiftLabel: shiftLabel = value; break;
    case OptionKind::kShiftLabelPosition: shiftLabelPosition = *number; break;
    case OptionKind::kLabelPosition: labelPosition = *number; break;
    case OptionKind::kKeyString: keyString = value; break;
    case OptionKind::kBlank: blank = *number != 0; break;
    case OptionKind::kCapsKey: capsKey = *number != 0; break;
    case OptionKind::kKeyChar:
      keyChar = static_cast<uint16_t>(*number);
      if (keyChar == kMorPrintScreenKey) printScreen = true;
      break;
  }
}

const MorKeyModel* MorKeyModel::innermost() const {
  const MorKeyModel* k = this;
  while (k->remapModel) k = k->remapModel.get();
  return k;
}

std::string MorKeyModel::getLabel() const { return innermost()->label; }
std::string MorKeyModel::getShiftLabel() const { return remapModel ? std::string() : shiftLabel; }
std::string MorKeyModel::getKeyString() const { return innermost()->keyString; }
std::string MorKeyModel::getShiftId() const { return decodeString(shiftId); }

uint16_t MorKeyModel::getKeyValue() const {
  const std::string& s = innermost()->keyString;
  if (s.size() == 1) return static_cast<uint8_t>(s[0]);
  if (s.empty()) return keyChar;
  return 0;
}

uint16_t MorKeyModel::getRealKeyValue() const {
  if (keyChar) return keyChar;
  if (keyString.size() == 1) return static_cast<uint8_t>(keyString[0]);
  return 0;
}

std::u16string MorKeyModel::typedText() const {
  if (keyChar != 0 && !remapped) return std::u16string(1, static_cast<char16_t>(keyChar));
  std::u16string text = decodeStringUtf16(getKeyString());
  if (text.empty()) text.assign(1, static_cast<char16_t>(keyChar));
  return text;
}

void MorKeyModel::setRemapped(bool flag) {
  remapped = flag;
  remapModel.reset();
  if (flag) remapModel = std::make_unique<MorKeyModel>(*this);
}

void MorKeyModel::takeKeymapEntry(const std::string& entry, std::vector<std::string>* refused) {
  setRemapped(true);
  // The entry is an option key text: its "[" is skipped and its final "]" not read.
  const char* start = entry.data();
  const char* end = start + (entry.empty() ? 0 : entry.size() - 1);
  remapModel->parseOptions(start, end, refused);
}

// ---- MorKeyboardModel ----

MorKeyboardModel::MorKeyboardModel(const MorKeyboardFile& file, std::string_view text) {
  assignProperties(file);
  for (char c : text)
    if (c != '\r' && c != '\n') name += c;
}

void MorKeyboardModel::assignProperties(const MorKeyboardFile& file) {
  spacing = file.spacing;
  margin = file.margin;
  fontSize = file.fontSize;
  shiftFontSize = file.shiftFontSize;
  keyHeight = file.keyHeight;
  labelPosition = file.labelPosition;
  shiftLabelPosition = file.shiftLabelPosition;
  defaultShiftId = file.defaultShiftId;
  lineJustification = file.lineJustification;
  keyboardHeight = file.keyboardHeight;
  keyboardWidth = file.keyboardWidth;
  orientation = file.orientation;
  layoutType = file.layout;
  autoHeight = keyboardHeight == 0;
}

int MorKeyboardModel::utf8Length(uint8_t lead) {
  return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF0) == 0xF0 ? 4 : 1;
}

int MorKeyboardModel::readUTF8(const uint8_t* bytes, size_t available, uint32_t* codePoint) {
  if (available == 0) {
    *codePoint = 0;
    return 0;
  }
  uint8_t lead = bytes[0];
  int length = utf8Length(lead);
  static const uint8_t kLeadBits[] = {0, 0xFF, 0x1F, 0x0F, 0x07};
  // A sequence cut short by the end of the line takes only the bytes that are there.
  int n = static_cast<int>(std::min<size_t>(length, available));
  uint32_t u = lead & kLeadBits[length];
  for (int i = 1; i < n; ++i) u = u << 6 | (bytes[i] & 0x3F);
  *codePoint = u;
  return n;
}

int MorKeyboardModel::parseLine(const char* text, size_t length, std::vector<std::pair<size_t, size_t>>* spans,
                                std::vector<std::string>* refused) {
  rows.emplace_back();
  MorKeyRow& row = rows.back();
  const char* p = text;
  const char* end = text + length;
  while (p < end) {
    if (*p == '\r' || *p == '\n') {
      ++p;
      continue;
    }
    if (*p == '[') {
      const char* q = p + 1;
      while (q < end && *q != ']') q = *q == '\\' && q + 1 < end ? q + 2 : q + 1;
      if (q >= end) return -1;  // not closed before the end of the line
      row.push_back(std::make_unique<MorKeyModel>(this, p, q, refused));
      if (spans) spans->emplace_back(p - text, q + 1 - p);
      p = q + 1;
      continue;
    }
    uint32_t u = 0;
    size_t left = static_cast<size_t>(end - p);
    int n = readUTF8(reinterpret_cast<const uint8_t*>(p), left, &u);
    if (n < utf8Length(static_cast<uint8_t>(*p))) return -1;  // a character cut short at the end of the line
    row.push_back(std::make_unique<MorKeyModel>(this, static_cast<uint16_t>(u & 0xFFFF)));
    if (spans) spans->emplace_back(p - text, n);
    p += n;
  }
  return 0;
}

const MorKeyRow* MorKeyboardModel::maxLineSize() const {
  const MorKeyRow* widest = nullptr;
  float best = 0;
  for (const MorKeyRow& row : rows) {
    float total = 0;
    for (const auto& k : row) total += k->size;
    if (total > best) best = total, widest = &row;
  }
  return widest;
}

float MorKeyboardModel::totalKeyHeight() const {
  float h = 0;
  for (const MorKeyRow& row : rows)
    if (!row.empty()) h += row.front()->keyHeight;
  return h;
}

int MorKeyboardModel::layout(int width, int height) {
  if (static_cast<float>(width) == layoutWidth && static_cast<float>(height) == layoutHeight) {
    TE_Trace(kTraceKeyboard, "%s: %s w/h (%d/%d) same, ignoring layout request\n", "layout", name.c_str(), width, height);
    return 0;
  }
  layoutWidth = static_cast<float>(width);
  layoutHeight = static_cast<float>(height);
  TE_Trace(kTraceKeyboard, "%s: laying out keyboard %s in %d x %d sized view\n", "layout", name.c_str(), width, height);
  float unit = widthUnit(width);
  if (unit < 0) return 0;
  float available = width - 2 * margin;
  float rowCount = filledRows();
  float h = totalKeyHeight();
  // The largest unit whose rows fit the height, found at once (a unit taken point by
  // point from a huge width would take forever); rows that cannot fit give 0.
  float room = height - 2 * margin - spacing * rowCount;
  if (room < 0 || (h <= 0 && 2 * margin + spacing * rowCount > height)) {
    unit = 0;
  } else if (h > 0) {
    unit = std::min(unit, std::floor(room / h));
  }
  for (int step = 0; step < 4 && unit > 0 && 2 * margin + spacing * rowCount + h * unit > height; ++step) unit -= 1;
  float top = autoHeight ? margin : (height - (spacing * (rowCount - 1) + h * unit)) * 0.5f;
  for (MorKeyRow& row : rows) {
    if (row.empty()) continue;
    float lineSize = -spacing;
    for (const auto& k : row) lineSize += k->spacing + unit * k->size;
    int j = row.front()->lineJustification;
    float m = row.front()->margin;
    float lineMargin = j == 2 ? width - 2 * m - lineSize : j == 0 ? (available - lineSize) * 0.5f : 0;
    float x = m + lineMargin;
    for (auto& k : row) {
      k->keyFrame = {x, top, unit * k->size, unit * k->keyHeight};
      x += spacing + unit * k->size;
    }
    top += spacing + unit * row.front()->keyHeight;
  }
  return 1;
}

float MorKeyboardModel::widthUnit(int width) const {
  const MorKeyRow* widest = maxLineSize();
  if (!widest) return -1;
  float total = 0;
  for (const auto& k : *widest) total += k->size;
  float n = static_cast<float>(widest->size());
  float keySize = (width - 2 * margin - spacing * (n - 1)) / total;
  // A whole number of points; never below 0, however small the view.
  return std::max(0.0f, std::trunc(keySize - 0.5f));
}

float MorKeyboardModel::filledRows() const {
  // Rows without keys take no room: they have no first key to give a height.
  float count = 0;
  for (const MorKeyRow& row : rows)
    if (!row.empty()) count += 1;
  return count;
}

int MorKeyboardModel::naturalHeight(int width) const {
  float unit = widthUnit(width);
  if (unit < 0) return 0;
  return static_cast<int>(std::ceil(2 * margin + spacing * filledRows() + totalKeyHeight() * unit));
}

void MorKeyboardModel::reloadKeymap(const MorUserKeymap& keymap) {
  for (MorKeyRow& row : rows) {
    for (auto& key : row) {
      const std::string* entry = keymap.entry(key->getRealKeyValue());
      if (!entry) {
        key->setRemapped(false);
        continue;
      }
      key->takeKeymapEntry(*entry);
    }
  }
}

std::string MorKeyboardModel::cleanName(const std::string& text) {
  if (text.size() < 2) return text;
  std::string_view tail(text.data() + text.size() - 2, 2);
  if (tail == ".P" || tail == ".L") return text.substr(0, text.size() - 2);
  return text;
}

// ---- MorKeyboardFile ----

MorKeyboardFile::MorKeyboardFile(const std::string& path, MorUserKeymap* keymap) : keymap_(keymap) {
  if (keymap && !keymap->exists()) keymap->loadUserKeymap();
  if (!path.empty()) parseFile(path);
  reloadKeymap();
}

void MorKeyboardFile::error(const std::string& origin, int line, const std::string& what) {
  std::string text = origin + ":" + std::to_string(line) + ": " + what;
  TE_Trace(kTraceErrors, "%s\n", text.c_str());
  errors_.push_back(std::move(text));
}

int MorKeyboardFile::parseFile(const std::string& path) {
  // A layout is a few kilobytes: a larger file, or what is not a regular file, is refused.
  constexpr size_t kMaxLayoutFile = 4 << 20;
  std::string text, why;
  if (read_regular_file(path, kMaxLayoutFile, text, &why) != FileRead::Ok) {
    if (!why.empty()) TE_Trace(kTraceErrors, "MorKeyboardFile: %s\n", why.c_str());
    return -1;
  }
  std::string origin = path.substr(path.find_last_of('/') + 1);
  parseText(text, origin);
  return 0;
}

void MorKeyboardFile::parseText(std::string_view text, const std::string& origin, std::vector<MorKeySource>* sources) {
  MorKeyboardModel* current = nullptr;
  int lineNumber = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    // One piece: through the next LF, at most 2047 bytes.
    size_t n = std::min(kLinePiece, text.size() - pos);
    size_t lf = text.substr(pos, n).find('\n');
    bool endsLine = lf != std::string_view::npos;
    if (endsLine) n = lf + 1;
    std::string_view line = text.substr(pos, n);
    pos += n;
    int thisLine = lineNumber;
    if (endsLine) ++lineNumber;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.empty() || line[0] == '\0' || line[0] == '\r' || line[0] == '#') continue;
    uint8_t first = static_cast<uint8_t>(line[0]);
    bool bomOption = first == 0xEF && line.size() >= 4 && line[3] == '-';
    if (line[0] == '-' || bomOption) {
      std::string_view option = line.substr(bomOption ? 4 : 1);
      while (!option.empty() && (option.back() == '\r')) option.remove_suffix(1);
      std::vector<std::string> refused;
      if (parseOption(option, &refused) != 0)
        error(origin, thisLine, "option \"" + std::string(option) + "\" has no value");
      for (const std::string& why : refused) error(origin, thisLine, why);
      if (current) current->assignProperties(*this);
    } else if (line[0] == '+') {
      keyboardHeight = keyboardWidth = orientation = layout = 0;
      layouts.push_back(std::make_unique<MorKeyboardModel>(*this, line.substr(1)));
      current = layouts.back().get();
    } else if (current) {
      std::vector<std::pair<size_t, size_t>> spans;
      std::vector<std::string> refused;
      if (current->parseLine(line.data(), line.size(), sources ? &spans : nullptr, &refused) != 0)
        error(origin, thisLine, "a key is not closed before the end of the line (keys before it kept)");
      for (const std::string& why : refused) error(origin, thisLine, why);
      const size_t lineStart = static_cast<size_t>(line.data() - text.data());
      for (size_t i = 0; i < spans.size(); ++i)
        sources->push_back({current, current->rows.back()[i].get(), lineStart + spans[i].first, spans[i].second, pos,
                            endsLine, current->keyHeight});
    }
  }
}

std::string MorKeyboardFile::textWithKeysBlank(std::string_view text,
                                               const std::function<bool(const MorKeySource&)>& leaveOut) {
  MorKeyboardFile file;
  std::vector<MorKeySource> sources;
  file.parseText(text, "", &sources);
  std::string out;
  size_t copied = 0;
  size_t changedPiece = std::string::npos;  // the end of a changed piece without its line feed
  auto closePiece = [&](size_t upTo) {
    if (changedPiece == std::string::npos || changedPiece > upTo) return;
    out.append(text.substr(copied, changedPiece - copied));
    out += '\n';
    copied = changedPiece;
    changedPiece = std::string::npos;
  };
  char number[32];
  auto shown = [&number](float v) {
    std::snprintf(number, sizeof number, "%.9g", static_cast<double>(v));  // reads back as the same float
    return std::string(number);
  };
  for (const MorKeySource& source : sources) {
    closePiece(source.offset);
    if (!leaveOut(source)) continue;
    out.append(text.substr(copied, source.offset - copied));
    // A size or height of its own only where the key had one: a row piece stays short.
    out += "[;;blank=1";
    if (source.key->size != 1.0f) out += ";;size=" + shown(source.key->size);
    if (source.key->keyHeight != source.layoutKeyHeight) out += ";;keyHeight=" + shown(source.key->keyHeight);
    out += "]";
    copied = source.offset + source.length;
    if (!source.pieceEndsLine) changedPiece = source.pieceEnd;
  }
  closePiece(text.size());
  out.append(text.substr(copied));
  return out;
}

namespace {

// A float option, or a whole-number one read into [low, high].
struct FileOption {
  const char* name;
  float MorKeyboardFile::*f;
  int32_t MorKeyboardFile::*i;
  long low = 0, high = 0;
};
const FileOption kFileOptions[] = {
    {"spacing", &MorKeyboardFile::spacing, nullptr},
    {"margin", &MorKeyboardFile::margin, nullptr},
    {"orientation", nullptr, &MorKeyboardFile::orientation, 0, 2},  // any, portrait, landscape
    {"layout", nullptr, &MorKeyboardFile::layout, 0, 4},            // main, two supplemental, two external
    {"keyHeight", &MorKeyboardFile::keyHeight, nullptr},
    {"fontSize", &MorKeyboardFile::fontSize, nullptr},
    {"shiftFontSize", &MorKeyboardFile::shiftFontSize, nullptr},
    {"labelPosition", nullptr, &MorKeyboardFile::labelPosition, 0, 9},
    {"shiftLabelPosition", nullptr, &MorKeyboardFile::shiftLabelPosition, 0, 9},
    {"lineJustification", nullptr, &MorKeyboardFile::lineJustification, 0, 2},  // centre, left, right
    {"keyboardHeight", nullptr, &MorKeyboardFile::keyboardHeight, 0, kMostPoints},
    {"keyboardWidth", nullptr, &MorKeyboardFile::keyboardWidth, 0, kMostPoints},
};

}  // namespace

int MorKeyboardFile::parseOption(std::string_view text, std::vector<std::string>* refused) {
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return -1;
  std::string_view name = text.substr(0, blank);
  size_t v = text.find_first_not_of(' ', blank);
  if (v == std::string_view::npos) return -1;
  std::string value(text.substr(v));
  for (const FileOption& o : kFileOptions) {
    if (name != o.name) continue;
    if (o.f) {
      this->*o.f = toFloat(value);
    } else if (auto number = layoutNumber(o.name, o.low, o.high, value, text, refused)) {
      this->*o.i = *number;
    }
  }
  return 0;
}

MorKeyboardModel* MorKeyboardFile::getKeyboard(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const auto& l : layouts)
    if (l->name == name) return l.get();
  return nullptr;
}

void MorKeyboardFile::reloadKeymap() {
  if (!keymap_ || !keymap_->exists()) return;
  for (auto& l : layouts) l->reloadKeymap(*keymap_);
}

}  // namespace bv
