#include "session/config/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace bv {
namespace {

// Seconds from 1970 to the property lists' epoch (1 January 2001).
constexpr int64_t kPlistEpoch = 978307200;

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

void fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

constexpr std::string_view kSpace = " \t\r\n";
constexpr size_t npos = std::string_view::npos;

// Where the first of `ends` begins at or after `from`, outside quoted text: `quotes` are
// the characters that open a quoted run, each closed by its own kind.
size_t findOutsideQuotes(std::string_view data, size_t from, std::initializer_list<std::string_view> ends,
                         std::string_view quotes) {
  char open = 0;
  for (size_t k = from; k < data.size(); ++k) {
    const char c = data[k];
    if (open) {
      if (c == open) open = 0;
    } else if (quotes.find(c) != npos) {
      open = c;
    } else if (std::any_of(ends.begin(), ends.end(), [&](std::string_view e) { return data.substr(k).starts_with(e); })) {
      return k;
    }
  }
  return npos;
}

// Where libplist finds the end of markup it steps over. In quoted markup (tags,
// processing instructions, the document type) it steps over double-quoted text only; an
// XML reader steps over single-quoted text too, so an end the two find apart is none.
size_t findEnd(std::string_view data, size_t from, std::initializer_list<std::string_view> ends, bool quoted) {
  if (!quoted) return findOutsideQuotes(data, from, ends, "");
  const size_t end = findOutsideQuotes(data, from, ends, "\"");
  return end == findOutsideQuotes(data, from, ends, "\"'") ? end : npos;
}

// Markup libplist steps over without reading inside, and the text that ends it.
// CDATA is read only inside a value's text (elsewhere libplist stops there).
struct SkippedMarkup {
  std::string_view name, opening, closing;
  bool quoted;        // the end counts only outside quotes
  bool declarations;  // may hold declarations of its own ("[" ... "]>") before the end
};
constexpr SkippedMarkup kSkippedMarkup[] = {
    {"a comment", "<!--", "-->", false, false},
    {"a CDATA section", "<![CDATA[", "]]>", false, false},
    {"a processing instruction", "<?", "?>", true, false},
    {"a document type", "<!DOCTYPE", ">", true, true},
};
constexpr std::string_view kDoctypeSubset = "[", kDoctypeSubsetEnd = "]>";

// The byte after the skipped markup that opens at `at`, as libplist reads it; nothing
// when it does not end or a reader could end it elsewhere. libplist looks for a
// processing instruction's end from its "?" (so "<?>" is a whole one) but for a
// comment's after the "<!--" (so "<!-->" is not); an end that overlaps the opening is
// refused rather than read either way. A document type's own declarations ("[" ... "]>")
// end at the first "]>" for libplist, at the first "]" for an XML reader: one that holds
// another "]", a comment or an instruction is refused.
std::optional<size_t> skippedEnd(std::string_view data, size_t at, const SkippedMarkup& markup) {
  const size_t inside = at + markup.opening.size();
  const size_t end = findEnd(data, at + 1, {markup.closing}, markup.quoted);
  if (end == npos || end < inside) return std::nullopt;
  if (!markup.declarations) return end + markup.closing.size();
  const size_t stop = findEnd(data, inside, {kDoctypeSubset, markup.closing}, true);
  if (stop == npos) return std::nullopt;
  if (stop == end) return end + markup.closing.size();
  const size_t subsetEnd = findEnd(data, stop, {kDoctypeSubsetEnd}, true);
  if (subsetEnd == npos || findEnd(data, stop, {"]"}, true) != subsetEnd) return std::nullopt;
  const std::string_view subset = data.substr(stop, subsetEnd - stop);
  if (subset.find("<!--") != npos || subset.find("<?") != npos) return std::nullopt;
  return subsetEnd + kDoctypeSubsetEnd.size();
}

// What a tag (the text between '<' and '>') does to the nesting. Any name that begins
// as a dictionary's or an array's opens a level unless it closes itself plainly, so a
// name the parser reads otherwise can only count for more; only the exact closing tag
// closes one.
int levelChange(std::string_view tag) {
  const bool closing = tag.starts_with('/');
  if (closing) {
    tag.remove_prefix(1);
  } else {
    size_t name = tag.find_first_not_of(kSpace);
    tag.remove_prefix(name == npos ? tag.size() : name);
  }
  for (std::string_view name : {std::string_view("dict"), std::string_view("array")}) {
    if (!tag.starts_with(name)) continue;
    std::string_view after = tag.substr(name.size());
    if (closing) return after.empty() || kSpace.find(after[0]) != npos ? -1 : 0;
    size_t last = after.find_first_not_of(kSpace);
    return last != npos && after.substr(last) == "/" ? 0 : 1;
  }
  return 0;
}

// Why the nesting of the XML text is refused: it goes deeper than kMaxPropertyListNesting
// as libplist reads it (comments, CDATA, processing instructions and the document type
// skipped where libplist skips them), or it holds markup this scan and libplist might
// read apart.
std::optional<std::string> nestingProblem(std::string_view data) {
  auto unread = [](std::string_view what, size_t at) {
    return "the property list has " + std::string(what) + " at byte " + std::to_string(at) + " that is not accepted";
  };
  int depth = 0;
  for (size_t i = data.find('<'); i != npos; i = data.find('<', i)) {
    const std::string_view rest = data.substr(i);
    const auto* skipped = std::find_if(std::begin(kSkippedMarkup), std::end(kSkippedMarkup),
                                       [&](const SkippedMarkup& m) { return rest.starts_with(m.opening); });
    if (skipped != std::end(kSkippedMarkup)) {
      const std::optional<size_t> end = skippedEnd(data, i, *skipped);
      if (!end) return unread(skipped->name, i);
      i = *end;
      continue;
    }
    if (rest.starts_with("<!")) return unread("a declaration", i);
    // A tag ends at the first '>' outside double quotes.
    const size_t end = findEnd(data, i + 1, {">"}, true);
    if (end == npos) return unread("a tag", i);
    const std::string_view tag = data.substr(i + 1, end - i - 1);
    if (tag.find('<') != npos) return unread("a tag", i);
    depth = std::max(depth + levelChange(tag), 0);
    if (depth > kMaxPropertyListNesting)
      return "the property list nests deeper than " + std::to_string(kMaxPropertyListNesting) + " levels";
    i = end + 1;
  }
  return std::nullopt;
}

// The entries of a dictionary node in order; nothing when a key is not text (the
// binary reader accepts any object as a key, and libplist asserts on such a key).
std::optional<std::vector<std::pair<std::string, plist_t>>> entriesOf(plist_t node) {
  std::vector<std::pair<std::string, plist_t>> out;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(node, &it);
  bool ok = true;
  for (;;) {
    plist_t item = nullptr;
    plist_dict_next_item(node, it, nullptr, &item);
    if (!item) break;
    plist_t keyNode = plist_dict_item_get_key(item);
    const plist_type type = keyNode ? plist_get_node_type(keyNode) : PLIST_NONE;
    if (type != PLIST_KEY && type != PLIST_STRING) {
      ok = false;
      break;
    }
    if (type == PLIST_KEY) {
      char* key = nullptr;
      plist_get_key_val(keyNode, &key);
      out.emplace_back(key ? key : "", item);
      free(key);
    } else {
      uint64_t length = 0;
      const char* key = plist_get_string_ptr(keyNode, &length);
      out.emplace_back(std::string(key ? key : "", key ? length : 0), item);
    }
  }
  free(it);
  if (!ok) return std::nullopt;
  return out;
}

// A dictionary of booleans (the feature set); nothing for one holding anything else.
std::optional<BoolMap> boolMapOf(plist_t node) {
  auto entries = entriesOf(node);
  if (!entries) return std::nullopt;
  BoolMap map;
  for (const auto& [key, item] : *entries) {
    if (plist_get_node_type(item) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t b = 0;
    plist_get_bool_val(item, &b);
    map[key] = b != 0;
  }
  return map;
}

// Why the XML text is refused before the parser sees it: a NUL (none can be in XML, and
// a key holding one aborts libplist), written out or as a character reference, or
// nesting deeper than we ever keep.
std::optional<std::string> xmlProblem(std::string_view data) {
  if (data.find('\0') != std::string_view::npos) return "the property list holds a NUL";
  for (size_t i = data.find("&#"); i != std::string_view::npos; i = data.find("&#", i + 2)) {
    size_t k = i + 2;
    if (k < data.size() && (data[k] == 'x' || data[k] == 'X')) ++k;
    size_t digits = k;
    while (k < data.size() && data[k] == '0') ++k;
    if (k > digits && k < data.size() && data[k] == ';') return "the property list holds a NUL";
  }
  return nestingProblem(data);
}

std::optional<DefaultValue> valueOf(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return DefaultValue(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return DefaultValue(static_cast<int64_t>(u));  // negative integers come back as two's complement
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return DefaultValue(d);
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return DefaultValue(std::string(s ? s : "", s ? length : 0));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return DefaultValue(int64_t{sec} + kPlistEpoch);
    }
    case PLIST_DICT: {
      std::optional<DefaultValue> out;
      if (auto map = boolMapOf(node)) out.emplace(std::in_place_type<BoolMap>, std::move(*map));
      return out;
    }
    default:
      return std::nullopt;
  }
}

plist_t nodeOf(const DefaultValue& value) {
  struct {
    plist_t operator()(bool v) const { return plist_new_bool(v); }
    plist_t operator()(int64_t v) const { return plist_new_uint(static_cast<uint64_t>(v)); }
    plist_t operator()(double v) const { return plist_new_real(v); }
    plist_t operator()(const std::string& v) const { return plist_new_string(v.c_str()); }
    plist_t operator()(const BoolMap& m) const {
      plist_t dict = plist_new_dict();
      for (const auto& [k, v] : m) plist_dict_set_item(dict, k.c_str(), plist_new_bool(v));
      return dict;
    }
  } convert;
  return std::visit(convert, value);
}

// The texts a value carries (its own and a map's keys).
bool valueIsXmlText(const DefaultValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return isXmlText(*s);
  if (const auto* m = std::get_if<BoolMap>(&value)) {
    for (const auto& entry : *m)
      if (!isXmlText(entry.first)) return false;
  }
  return true;
}

}  // namespace

bool isXmlText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<uint8_t>(text[i]);
    size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t u = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      auto c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      u = (u << 6) | (c & 0x3F);
    }
    static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < kShortest[length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return false;
    if (u == 0xFFFE || u == 0xFFFF) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> propertyListProblem(std::string_view data) {
  if (data.size() > kMaxPropertyListSize)
    return "the property list is larger than " + std::to_string(kMaxPropertyListSize) + " bytes";
  if (data.empty()) return "the property list is empty";
  // Only the XML form is read: every writer of these files writes it, and libplist's
  // binary reader accepts keys that its own accessors then abort on.
  if (plist_is_binary(data.data(), static_cast<uint32_t>(data.size()))) return "binary property lists are not read";
  return xmlProblem(data);
}

std::optional<PropertyListRead> readPropertyList(std::string_view data, std::string* error) {
  if (auto problem = propertyListProblem(data)) {
    fail(error, *problem);
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_xml(data.data(), static_cast<uint32_t>(data.size()), &root);
  Plist owner(root);
  if (!root) {
    fail(error, "the property list does not parse");
    return std::nullopt;
  }
  if (plist_get_node_type(root) != PLIST_DICT) {
    fail(error, "the property list is not a dictionary");
    return std::nullopt;
  }
  auto entries = entriesOf(root);
  if (!entries) {
    fail(error, "the property list has a key that is not text");
    return std::nullopt;
  }
  PropertyListRead out;
  for (const auto& [key, item] : *entries) {
    if (auto value = valueOf(item))
      out.values.insert_or_assign(key, std::move(*value));
    else
      out.skipped.push_back(key);
  }
  return out;
}

std::optional<std::string> writePropertyList(const PropertyDictionary& values, std::string* error) {
  Plist root(plist_new_dict());
  for (const auto& [key, value] : values) {
    if (!isXmlText(key) || !valueIsXmlText(value)) {
      fail(error, "the entry " + (isXmlText(key) ? key : std::string("with a key")) +
                      " holds text a property list cannot carry");
      return std::nullopt;
    }
    plist_dict_set_item(root.get(), key.c_str(), nodeOf(value));
  }
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  if (!xml) {
    fail(error, "the property list could not be written");
    return std::nullopt;
  }
  std::string out(xml, length);
  plist_to_xml_free(xml);
  return out;
}

std::optional<std::map<std::string, std::string>> readStringPropertyList(std::string_view data, std::string* error) {
  auto read = readPropertyList(data, error);
  if (!read) return std::nullopt;
  std::map<std::string, std::string> out;
  for (auto& [key, value] : read->values)
    if (auto* s = std::get_if<std::string>(&value)) out[key] = std::move(*s);
  return out;
}

std::optional<std::string> writeStringPropertyList(const std::map<std::string, std::string>& values,
                                                   std::string* error) {
  PropertyDictionary d;
  for (const auto& [key, value] : values) d[key] = value;
  return writePropertyList(d, error);
}

}  // namespace bv
