#include "app/browser/rules/js_bridge.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/util/strings.h"

namespace bv {

namespace {

std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8SequenceAt(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

struct QueryItem {
  std::string_view name;
  std::string_view value;
  int equals = 0;  // how many "=" the item holds
};

std::vector<QueryItem> queryItems(std::string_view query) {
  std::vector<QueryItem> items;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view item = query.substr(start, end - start);
    QueryItem q;
    q.equals = static_cast<int>(std::count(item.begin(), item.end(), '='));
    size_t eq = item.find('=');
    q.name = item.substr(0, eq);
    if (eq != std::string_view::npos) q.value = item.substr(eq + 1);
    if (!item.empty()) items.push_back(q);
    start = end + 1;
  }
  return items;
}

// The leading number of a text as the platform's intValue, floatValue and boolValue read it.
int64_t integerOfText(const std::string& t) {
  errno = 0;
  long long v = std::strtoll(t.c_str(), nullptr, 10);
  return static_cast<int64_t>(v);
}

bool boolOfText(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  if (i < t.size() && std::strchr("YyTt", t[i])) return true;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && t[i] == '0') ++i;
  return i < t.size() && t[i] >= '1' && t[i] <= '9';
}

}  // namespace

int getCharacterCode(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

uint64_t convertBase16StringToInteger(std::string_view digits) {
  uint64_t v = 0;
  for (char c : digits) v = v * 16 + static_cast<uint64_t>(getCharacterCode(c));
  return v;
}

std::string decodeURIComponent(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      bytes += static_cast<char>(convertBase16StringToInteger(text.substr(i + 1, 2)));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return validUtf8(bytes);
}

std::string getSelectorFromQueryString(std::string_view query) {
  std::string selector;
  bool collected = false;
  for (const QueryItem& item : queryItems(query)) {
    if (item.equals == 0) return decodeURIComponent(item.name);
    if (item.equals > 1) continue;
    const std::string name = decodeURIComponent(item.name);
    if (!collected)
      selector = item.value.empty() ? name : name + ":";
    else
      selector += name + ":";
    collected = true;
  }
  return selector;
}

std::vector<std::string> getArgumentsFromQueryString(std::string_view query) {
  std::vector<std::string> args;
  for (const QueryItem& item : queryItems(query))
    if (item.equals == 1) args.push_back(decodeURIComponent(item.value));
  return args;
}

bool isInvokeRequest(std::string_view url) {
  const std::string_view scheme = "invoke:";
  if (url.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

const BridgeMethod kBridgeMethods[7] = {
    {kUtilModulePath, "Alert:", "@"},
    {kUtilModulePath, "Log:", "@"},
    {kUtilModulePath, "Close", ""},
    {kKeyboardModulePath, "Alert:", "@"},
    {kKeyboardModulePath, "showKeyboard", ""},
    {kKeyboardModulePath, "hideKeyboard", ""},
    {kKeyboardModulePath, "loadKeyboard:withOrientation:", "@i"},
};

const BridgeMethod* findBridgeMethod(std::string_view path, std::string_view selector) {
  for (const BridgeMethod& m : kBridgeMethods)
    if (path == m.path && selector == m.selector) return &m;
  return nullptr;
}

BridgeValue bridgeValueOf(char type, const std::string& text) {
  switch (type) {
    case 'i': return integerOfText(text);
    case 'f': return std::strtod(text.c_str(), nullptr);
    case 'c': return boolOfText(text);
    default: return text;
  }
}

void splitInvokeURL(std::string_view url, std::string* path, std::string* query) {
  std::string_view rest = url.substr(std::min(url.size(), url.find(':') + 1));
  if (rest.substr(0, 2) == "//") {  // an authority, which names nothing here
    size_t slash = rest.find_first_of("/?#", 2);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t q = rest.find('?');
  *path = decodeURIComponent(rest.substr(0, q));
  *query = q == std::string_view::npos ? std::string() : std::string(rest.substr(q + 1));
}

BridgeCall getInvocation(std::string_view path, std::string_view query, const std::set<std::string>& modules) {
  BridgeCall call;
  const std::string p(path), selector = getSelectorFromQueryString(query);
  std::vector<std::string> texts = getArgumentsFromQueryString(query);
  std::string error;
  const BridgeMethod* method = modules.count(p) ? findBridgeMethod(p, selector) : nullptr;
  if (method) {
    const std::string_view types = method->types;
    if (texts.size() >= types.size()) {
      call.path = p;
      call.selector = selector;
      for (size_t i = 0; i < types.size(); ++i) call.args.push_back(bridgeValueOf(types[i], texts[i]));
      return call;
    }
  }
  if (modules.count(p))
    error = "Module (" + p + ") does not respond to method [" + validUtf8(query) + "].";
  else
    error = "Module named [" + p + "] not found.";
  if (!modules.count(kUtilModulePath)) {
    call.none = true;
    return call;
  }
  call.path = kUtilModulePath;
  call.selector = "Alert:";
  call.args.push_back(error);
  return call;
}

std::string jsStringLiteral(std::string_view text) {
  const std::string valid = validUtf8(text);
  std::string out = "\"";
  for (size_t i = 0; i < valid.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;  // never "</script>" in a page's source
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c == 0xE2 && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(valid[i + 2]) == 0xA8 || static_cast<unsigned char>(valid[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end a line in older script grammars.
          out += static_cast<unsigned char>(valid[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {
std::string callScript(const char* function, const std::vector<std::string>& texts) {
  std::string s = std::string(function) + "(";
  for (size_t i = 0; i < texts.size(); ++i) s += (i ? "," : "") + jsStringLiteral(texts[i]);
  return s + ");";
}
}  // namespace

std::string completeInvokeScript() { return "Morrant._completeInvoke();"; }
std::string completeInvokeScript(const std::vector<std::string>& texts) {
  return callScript("Morrant._completeInvoke", texts);
}
std::string alertScript(std::string_view message) { return callScript("alert", {std::string(message)}); }
std::string injectStringScript(std::string_view text) {
  return callScript("Morrant_Browser_Inject_String", {std::string(text)});
}
std::string simulateKeydownScript(std::string_view text) {
  return callScript("Morrant_Simulate_Keydown", {std::string(text)});
}
std::string simulateKeyupScript() { return "Morrant_Simulate_Keyup();"; }

std::string webLogText(std::string_view text) {
  std::string one = validUtf8(text);
  for (char& c : one)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  if (one.size() > kMaxWebLogBytes) {
    size_t cut = kMaxWebLogBytes;
    while (cut > 0 && (static_cast<unsigned char>(one[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    one.resize(cut);
  }
  return one;
}

}  // namespace bv
