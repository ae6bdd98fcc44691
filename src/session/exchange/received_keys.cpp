#include "session/exchange/received_keys.h"

#include <optional>
#include <tuple>
#include <vector>

#include "lib/tcs/table_file.h"
#include "lib/tcs/tcs.h"
#include "lib/util/keynames.h"
#include "lib/util/strings.h"
#include "session/keylayouts/keyboard_file.h"
#include "session/keylayouts/user_keymap.h"
#include "session/macros/macro_model.h"
#include "session/macros/macros.h"

namespace bv {

std::string keyShown(int32_t value) {
  static const std::map<int32_t, const char*> kNamed = {{8, "Backspace"}, {9, "Tab"},    {13, "Enter"},
                                                        {27, "Esc"},      {32, "Space"}, {127, "Delete"}};
  std::string name;
  if (auto named = kNamed.find(value); named != kNamed.end()) {
    name = named->second;
  } else if (value < 32) {
    name = std::string("Ctrl+") + static_cast<char>('@' + value);
  } else if (value >= kPrivateUseKeyBase && value < kPrivateUseKeyEnd) {
    // A key without a character: its key code's name (F1, UP, ...).
    if (value - kPrivateUseKeyBase <= kLastKeyCode) name = keyname(value - kPrivateUseKeyBase);
    if (name == "NONE") name.clear();
  } else if (value < 127 || (value >= 0xA0 && (value < 0xD800 || value > 0xDFFF))) {
    // A character of its own, as a name is shown (a bidirectional control escaped).
    std::string character;
    appendUtf8(character, static_cast<uint32_t>(value));
    name = "\"" + MorFileHandler::shownName(character) + "\"";
  }
  return "key " + std::to_string(value) + (name.empty() ? "" : " (" + name + ")");
}

MacroKeys deviceMacroKeys(const std::set<std::string>& except) {
  MacroKeys keys;
  for (const std::string& name : MorFileHandler::macroFiles()) {
    if (except.count(name)) continue;
    std::optional<std::string> content = readMacroFile(MorFileHandler::macroFilePath() + "/" + name);
    if (!content) continue;
    const int32_t key = macroBoundKey(*content);
    if (!key) continue;
    std::string title = name;
    for (const auto& [field, value] : macroHeaderValues(*content))
      if (field == "title" && !value.empty()) title = value;
    keys.emplace(static_cast<uint16_t>(key), title);  // the first of a key plays, as in the macro list
  }
  return keys;
}

namespace {

// The first value of the text a macro of the device is bound to, or 0.
uint16_t boundIn(std::u16string_view text, const MacroKeys& macroKeys) {
  for (char16_t unit : text)
    if (macroKeys.count(unit)) return unit;
  return 0;
}

// The value of a layout key that plays a macro of the device, or that it types: 0 for none.
uint16_t boundKey(const MorKeyModel& key, const MacroKeys& macroKeys) {
  if (const uint16_t real = key.getRealKeyValue(); macroKeys.count(real)) return real;
  return boundIn(key.typedText(), macroKeys);
}

// The end of every told line: what the value is to this device.
std::string playsMacro(uint16_t value, const MacroKeys& macroKeys) {
  return keyShown(value) + ", which plays this device's macro " + MorFileHandler::shownName(macroKeys.at(value));
}

std::string utf8(std::u16string_view units) {
  std::string out;
  for (char16_t u : units) appendUtf8(out, u);
  return out;
}

// What of a key the reading back compares: everything a tap uses and its place.
auto keyFields(const MorKeyModel& k) {
  return std::make_tuple(k.label, k.keyChar, k.keyString, k.shiftTo, k.shiftId, k.shiftLock, k.shiftLabel, k.size,
                         k.keyHeight, k.blank, k.ctrlKey, k.printScreen, k.scanBarcode, k.hideKey, k.capsKey, k.remapped);
}

ReceivedKeys keyboardWithout(const std::string& name, std::string data, const MacroKeys& macroKeys) {
  ReceivedKeys out;
  std::vector<bool> blanked;
  out.data = MorKeyboardFile::textWithKeysBlank(data, [&](const MorKeySource& source) {
    const uint16_t value = boundKey(*source.key, macroKeys);
    blanked.push_back(value != 0);
    if (!value) return false;
    out.leftOut.tell([&] {
      std::string label = source.key->getLabel();
      if (label.empty()) label = utf8(source.key->typedText());
      // Where it stands, as a layout may show one label at several places.
      std::string place;
      const auto& rows = source.layout->rows;
      for (size_t r = 0; place.empty() && r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
          if (rows[r][c].get() == source.key) place = " (row " + std::to_string(r + 1) + ", key " + std::to_string(c + 1) + ")";
      return "Left out of " + MorFileHandler::shownName(name) + ": the key \"" + MorFileHandler::shownName(label) +
             "\"" + place + " of " + MorFileHandler::shownName(source.layout->name) + " sends " +
             playsMacro(value, macroKeys);
    });
    return true;
  });
  if (out.leftOut.empty()) return out;
  // Read back as the session reads it: the same layouts, rows and keys in their places,
  // a blank key where one was left out, and none that plays a macro of the device.
  MorKeyboardFile before, after;
  std::vector<MorKeySource> was, is;
  before.parseText(data, name, &was);
  after.parseText(out.data, name, &is);
  bool same = was.size() == is.size() && blanked.size() == is.size() && before.layouts.size() == after.layouts.size();
  for (size_t i = 0; same && i < before.layouts.size(); ++i) {
    const MorKeyboardModel& b = *before.layouts[i];
    const MorKeyboardModel& a = *after.layouts[i];
    same = b.name == a.name && b.rows.size() == a.rows.size();
    for (size_t r = 0; same && r < b.rows.size(); ++r) same = b.rows[r].size() == a.rows[r].size();
  }
  for (size_t i = 0; same && i < is.size(); ++i) {
    const MorKeyModel& b = *was[i].key;
    const MorKeyModel& a = *is[i].key;
    same = blanked[i] ? a.blank && a.size == b.size && a.keyHeight == b.keyHeight && !boundKey(a, macroKeys)
                      : keyFields(a) == keyFields(b);
  }
  if (!same) out.refused = "its keys that would play this device's macros cannot be left out of it";
  return out;
}

ReceivedKeys userKeymapWithout(const std::string& name, std::string data, const MacroKeys& macroKeys) {
  ReceivedKeys out;
  // What an entry's key sends, read as the keyboards take the entry; 0 when nothing bound.
  auto sends = [&](const std::string& entry) {
    MorKeyModel key;
    key.takeKeymapEntry(entry);
    return boundIn(key.typedText(), macroKeys);
  };
  // Expected: the entries of the received file less those left out, each value as its
  // last kept entry gives it.
  std::map<uint16_t, std::string> kept;
  out.data = MorUserKeymap::textWithout(data, [&](const MorUserKeymap::Line& line) {
    // An entry of the key that plays a macro would relabel it (the macro still plays); one
    // that sends a bound value would send it.
    const bool relabels = macroKeys.count(line.value) != 0;
    const uint16_t value = relabels ? line.value : sends(line.entry);
    if (!value) {
      kept[line.value] = line.entry;
      return false;
    }
    out.leftOut.tell([&] {
      return "Left out of " + MorFileHandler::shownName(name) + ": the entry of " + keyShown(line.value) +
             (relabels ? " relabels " : " sends ") + playsMacro(value, macroKeys);
    });
    return true;
  });
  if (out.leftOut.empty()) return out;
  std::map<uint16_t, std::string> read;
  auto nothing = [](const MorUserKeymap::Line&) {};
  const bool any = MorUserKeymap::readEntries(out.data, [&](const MorUserKeymap::Line& line) {
    read[line.value] = line.entry;
  });
  bool same = read == kept && any == MorUserKeymap::readEntries(data, nothing);
  for (const auto& [value, entry] : read) same = same && !macroKeys.count(value) && !sends(entry);
  if (!same) out.refused = "its entries that would play this device's macros cannot be left out of it";
  return out;
}

ReceivedKeys externalKeymapWithout(const std::string& name, std::string data, const MacroKeys& macroKeys) {
  ReceivedKeys out;
  out.data = tableTextWithout(data, [&](const char* line) {
    uint16_t index = 0, value = 0;
    if (!unicodeTableLine(line, &index, &value) || !macroKeys.count(value)) return false;
    out.leftOut.tell([&] {
      return "Left out of " + MorFileHandler::shownName(name) + ": the entry of " + keyShown(index) + " sends " +
             playsMacro(value, macroKeys);
    });
    return true;
  });
  if (out.leftOut.empty()) return out;
  // Read back as a session loads each table: no entry of any section sends a bound value
  // (a line the reading's budget once cut may read otherwise now).
  bool sound = true;
  forEachUnicodeEntry(out.data, [&](const std::string&, uint16_t, uint16_t value) {
    sound = sound && !macroKeys.count(value);
  });
  if (!sound) out.refused = "its entries that would play this device's macros cannot be left out of it";
  return out;
}

}  // namespace

ReceivedKeys withoutDeviceMacroKeys(const std::string& name, std::string data, const MacroKeys& macroKeys) {
  using Filter = ReceivedKeys (*)(const std::string&, std::string, const MacroKeys&);
  Filter filter = name.ends_with(".bvkeyboard")     ? keyboardWithout
                  : name == "user.bvcodepage"       ? userKeymapWithout
                  : name == "external.bvcodepage"   ? externalKeymapWithout
                                                    : nullptr;
  if (!filter || macroKeys.empty()) return {std::move(data), {}, {}};
  return filter(name, std::move(data), macroKeys);
}

}  // namespace bv
