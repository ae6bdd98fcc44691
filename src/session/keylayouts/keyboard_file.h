// Keyboard layout files and their model: a file holds the named layouts of one keyboard
// mode (0 character terminal, 1 IBM 3270, 2 IBM 5250); a layout holds rows of keys and
// the arithmetic that turns relative key sizes into frames in points. Qt-free: the key
// and keyboard views are built on these records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class MorKeyboardFile;
class MorKeyboardModel;
class MorUserKeymap;

// The print-screen key value (U+F72E).
constexpr uint16_t kMorPrintScreenKey = 63278;

struct MorKeyFrame {
  float x = 0, y = 0, width = 0, height = 0;
};

// One key: value, texts, shift behaviour, flags, size and computed frame, and an
// optional override made by the user key map.
class MorKeyModel {
 public:
  // A key made without a layout (the key editor's positioning key): font size 25.
  MorKeyModel();
  // A key of a row character.
  MorKeyModel(MorKeyboardModel* layout, uint16_t value);
  // An option key: the text between "[" and "]" (a leading "[" is skipped). An option
  // whose whole number is not one in its range is not taken; refused, when given, is
  // told the option as written and why.
  MorKeyModel(MorKeyboardModel* layout, const char* start, const char* end,
              std::vector<std::string>* refused = nullptr);
  // The override of a key: a copy that takes over every field but keyString, remapped
  // and remapModel.
  explicit MorKeyModel(const MorKeyModel& key);
  MorKeyModel& operator=(const MorKeyModel&) = delete;

  void parseOptions(const char* start, const char* end, std::vector<std::string>* refused = nullptr);
  void handleOption(const char* start, const char* end, std::vector<std::string>* refused = nullptr);

  std::string getLabel() const;
  std::string getShiftLabel() const;
  std::string getKeyString() const;
  // The shift identifier with its escapes expanded (UTF-8).
  std::string getShiftId() const;
  // The value the key sends as one code: the override's (or own) one-byte keyString,
  // the own keyChar when that is empty, 0 when the key sends text.
  uint16_t getKeyValue() const;
  // The key's own value, whatever the overrides: keyChar, else a one-byte keyString.
  // A macro bound to this value plays when the key is tapped.
  uint16_t getRealKeyValue() const;
  // What a tap types (caps lock aside): the own keyChar of a key not remapped, else the
  // innermost key string with its escapes expanded, else the own keyChar.
  std::u16string typedText() const;
  void setRemapped(bool flag);
  // Takes a user key map entry (an option key text) as the key's override.
  void takeKeymapEntry(const std::string& entry, std::vector<std::string>* refused = nullptr);
  const MorKeyModel* innermost() const;

  float spacing = 0, margin = 0;
  float fontSize = 25.0f;
  float shiftFontSize = 10.0f;
  float keyHeight = 1.0f;
  int32_t labelPosition = 4, shiftLabelPosition = 2;
  int32_t lineJustification = 0;
  std::unique_ptr<MorKeyModel> remapModel;
  MorKeyboardModel* keyboard = nullptr;
  std::string shiftId;
  uint16_t keyChar = 0;
  std::string keyString;
  std::string label;
  std::string shiftLabel;
  std::string shiftTo;
  int32_t shiftLock = 0;
  float size = 1.0f;
  bool blank = false, ctrlKey = false, printScreen = false, scanBarcode = false;
  bool hideKey = false, capsKey = false, remapped = false;
  MorKeyFrame keyFrame;
  void* keyView = nullptr;  // the key view built for this model (not owned)

 private:
  void copyLayoutDefaults(const MorKeyboardModel* layout);
};

using MorKeyRow = std::vector<std::unique_ptr<MorKeyModel>>;

// Where a key of a layout text stands: its bytes, and the line piece it was read in (the
// reader takes each piece of at most kLinePiece bytes as a line of its own).
struct MorKeySource {
  const MorKeyboardModel* layout = nullptr;
  const MorKeyModel* key = nullptr;
  size_t offset = 0, length = 0;
  size_t pieceEnd = 0;        // the first byte after the piece, its line feed included
  bool pieceEndsLine = false;  // the piece ends with a line feed
  float layoutKeyHeight = 1.0f;  // the height a key of the layout took there without its own
};

// One named layout.
class MorKeyboardModel {
 public:
  MorKeyboardModel(const MorKeyboardFile& file, std::string_view name);

  void assignProperties(const MorKeyboardFile& file);
  // Appends one row and its keys. -1 when an option key is not closed before the end of
  // the line or a character is cut short (the keys before it stay), else 0. spans, when
  // given, gets each key's first byte and length in the line; refused the options not taken.
  int parseLine(const char* text, size_t length, std::vector<std::pair<size_t, size_t>>* spans = nullptr,
                std::vector<std::string>* refused = nullptr);
  // Decodes one character of at most `available` bytes; its length in bytes.
  static int readUTF8(const uint8_t* bytes, size_t available, uint32_t* codePoint);
  // The length a lead byte announces: 2 for 110xxxxx, 3 for 1110xxxx, 4 for 1111xxxx, else 1.
  static int utf8Length(uint8_t lead);
  // The widest row; null when no row has a positive total.
  const MorKeyRow* maxLineSize() const;
  float totalKeyHeight() const;
  // Computes every key's frame for a view of width x height points; 1 when it did, 0
  // when the size is the last one or there is nothing to lay out.
  int layout(int width, int height);
  // The height at which a view of the width holds the rows with the largest keys the
  // width allows (the keys are then as large as in a taller view); 0 without rows.
  int naturalHeight(int width) const;
  // The whole-point key unit the widest row allows at a width; -1 without rows.
  float widthUnit(int width) const;
  // The rows that hold keys.
  float filledRows() const;
  // Puts the key map's entries over the keys (and takes them off keys without one).
  void reloadKeymap(const MorUserKeymap& keymap);
  std::string cleanName() const { return cleanName(name); }
  static std::string cleanName(const std::string& text);

  int32_t keyboardHeight = 0, keyboardWidth = 0;
  float layoutWidth = 0, layoutHeight = 0;
  int32_t orientation = 0, layoutType = 0;  // the file's "layout" option
  bool autoHeight = true;
  float spacing = 0, margin = 0, fontSize = 20.0f, shiftFontSize = 10.0f, keyHeight = 1.0f;
  int32_t labelPosition = 4, shiftLabelPosition = 2;
  std::string defaultShiftId;
  int32_t lineJustification = 0;
  std::string name;
  std::vector<MorKeyRow> rows;
};

// One parsed layout file: its layouts and the running file-level settings.
class MorKeyboardFile {
 public:
  MorKeyboardFile() = default;
  // Loads the user key map when none is loaded yet, parses the file (an empty path gives
  // a file without layouts) and applies the key map (none: the keys stay as written).
  explicit MorKeyboardFile(const std::string& path, MorUserKeymap* keymap = nullptr);
  MorKeyboardFile(const MorKeyboardFile&) = delete;
  MorKeyboardFile& operator=(const MorKeyboardFile&) = delete;

  // -1 when the file cannot be opened, else 0 (faults of lines are in errors()).
  int parseFile(const std::string& path);
  // Parses a layout text as the file would; `origin` names it in errors. sources, when
  // given, gets where each key stands in the text.
  void parseText(std::string_view text, const std::string& origin, std::vector<MorKeySource>* sources = nullptr);
  // The layout text with the keys leaveOut picks made blank keys of the same size and
  // height (a blank key is not shown and takes no tap), so every row keeps its shape
  // (a piece that grows past kLinePiece no longer reads so: the caller reads it back).
  // A line piece that changed ends with a line feed of its own: each piece after it is
  // then read as it was.
  static std::string textWithKeysBlank(std::string_view text,
                                       const std::function<bool(const MorKeySource&)>& leaveOut);
  // One file option without its "-"; -1 for a line without a value, else 0. A whole
  // number that is not one in the option's range is not taken; refused, when given, is
  // told the option as written and why.
  int parseOption(std::string_view text, std::vector<std::string>* refused = nullptr);
  MorKeyboardModel* getKeyboard(std::string_view name) const;
  // Applies the key map given at loading again (after it changed).
  void reloadKeymap();
  // "FILE:LINE: what" for every line that could not be read as written.
  const std::vector<std::string>& errors() const { return errors_; }

  std::vector<std::unique_ptr<MorKeyboardModel>> layouts;
  float spacing = 0, margin = 0, fontSize = 20.0f, shiftFontSize = 10.0f, keyHeight = 1.0f;
  int32_t keyboardHeight = 0, keyboardWidth = 0, orientation = 0, layout = 0;
  int32_t labelPosition = 4, shiftLabelPosition = 2;
  std::string defaultShiftId;
  int32_t lineJustification = 0;

  // The file name of a mode (the catalogue, MorKeyboardCatalog, finds and keeps the
  // files). `phone` chooses the phone's defaults.
  static std::string keyboardPrefixForMode(int mode);
  static std::string keyboardFilenameForMode(int mode);
  static std::string defaultPortraitForMode(int mode, bool phone);
  static std::string defaultLandscapeForMode(int mode, bool phone);
  // A longer line is read as several lines of this many bytes.
  static constexpr size_t kLinePiece = 2047;

 private:
  void error(const std::string& origin, int line, const std::string& what);
  std::vector<std::string> errors_;
  const MorUserKeymap* keymap_ = nullptr;
};

// Escape expansion of the layout texts: \t \r \n \b \e, three octal digits (first 0-3),
// \x and four hexadecimal digits; a backslash before any other byte yields that byte; an
// octal or hexadecimal escape cut short is dropped with the byte that cut it.
// The UTF-8 form: codes above 127 as UTF-8, a code of 0 adds nothing.
std::string decodeString(std::string_view text);
// The UTF-16 form used for labels and key strings: an escape is one unit (0 included).
std::u16string decodeStringUtf16(std::string_view text);

}  // namespace bv
