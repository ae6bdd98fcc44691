#include "app/browser/rules/browser_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/browser/rules/js_bridge.h"

namespace bv {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

std::string schemeOf(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i)
    if (!std::isalnum(static_cast<unsigned char>(url[i])) && !std::strchr("+-.", url[i])) return {};
  return lower(url.substr(0, colon));
}

}  // namespace

std::string webURLFromString(std::string_view text) {
  if (text.empty()) return {};
  for (std::string_view prefix : {"http://", "https://", "file://"})
    if (startsWithNoCase(text, prefix)) return std::string(text);
  return "https://" + std::string(text);
}

WebOrigin originOf(std::string_view url) {
  WebOrigin o;
  o.scheme = schemeOf(url);
  if (o.scheme.empty() || url.substr(o.scheme.size(), 3) != "://") return {};
  std::string_view authority = url.substr(o.scheme.size() + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority, port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  o.host = lower(host);
  if (o.host.empty()) return {};
  if (port.empty()) {
    o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : 0;
  } else {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return {};
    o.port = std::stoi(std::string(port));
  }
  return o;
}

bool fileURLInFolder(std::string_view url, const std::string& folder) {
  if (folder.empty() || !startsWithNoCase(url, "file://")) return false;
  std::string_view rest = url.substr(7);
  // A host other than this machine's names a file elsewhere.
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  std::string host = lower(rest.substr(0, slash));
  if (!host.empty() && host != "localhost") return false;
  rest = rest.substr(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = fs::canonical(folder, ec);
  if (ec) return false;
  fs::path file = fs::weakly_canonical(fs::path(decodeURIComponent(rest)), ec);
  if (ec) return false;
  auto [b, f] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  return b == base.end() && f != file.end();
}

bool navigationAllowed(std::string_view url, const std::string& demoFolder) {
  const std::string scheme = schemeOf(url);
  if (scheme == "http" || scheme == "https") return !originOf(url).empty();
  if (scheme == "file") return fileURLInFolder(url, demoFolder);
  return lower(url) == "about:blank";
}

bool bridgeAllowed(std::string_view pageURL, bool mainFrame, std::string_view startURL, const std::string& demoFolder) {
  if (!mainFrame) return false;
  if (fileURLInFolder(pageURL, demoFolder)) return true;
  const WebOrigin page = originOf(pageURL), start = originOf(startURL);
  if (page.empty() || start.empty()) return false;
  if (page.scheme != "http" && page.scheme != "https") return false;
  return page == start;
}

std::vector<WebTextStep> webTextSteps(std::u16string_view text) {
  std::vector<WebTextStep> steps;
  std::u16string run;
  auto flush = [&] {
    if (!run.empty()) steps.push_back({WebTextStep::Insert, run});
    run.clear();
  };
  for (char16_t c : text) {
    switch (c) {
      case u'\t': flush(); steps.push_back({WebTextStep::NextField, {}}); break;
      case u'\b': flush(); steps.push_back({WebTextStep::DeleteBackward, {}}); break;
      case u'\u0131': flush(); steps.push_back({WebTextStep::PreviousField, {}}); break;
      case u'\r': run += u'\n'; break;
      default: run += c;
    }
  }
  flush();
  return steps;
}

std::string webTextScript(const std::vector<WebTextStep>& steps) {
  if (steps.empty()) return {};
  std::string script =
      "(function(){var d=document;"
      "function move(by){var all=Array.prototype.filter.call("
      "d.querySelectorAll('input,select,textarea,button,a[href],[tabindex],[contenteditable]'),"
      "function(e){return !e.disabled&&e.tabIndex>=0&&e.getClientRects().length>0;});"
      "var i=all.indexOf(d.activeElement),n=all[i<0?0:(i+by+all.length)%all.length];"
      "if(n){n.focus();if(n.select)n.select();}}";
  for (const WebTextStep& step : steps) {
    switch (step.kind) {
      case WebTextStep::Insert: {
        std::string utf8;
        for (size_t i = 0; i < step.text.size(); ++i) {
          uint32_t c = step.text[i];
          if (c >= 0xD800 && c <= 0xDBFF && i + 1 < step.text.size() && step.text[i + 1] >= 0xDC00 &&
              step.text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (step.text[++i] - 0xDC00);
          else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
          if (c < 0x80) utf8 += char(c);
          else if (c < 0x800) utf8 += char(0xC0 | (c >> 6)), utf8 += char(0x80 | (c & 0x3F));
          else if (c < 0x10000)
            utf8 += char(0xE0 | (c >> 12)), utf8 += char(0x80 | ((c >> 6) & 0x3F)), utf8 += char(0x80 | (c & 0x3F));
          else
            utf8 += char(0xF0 | (c >> 18)), utf8 += char(0x80 | ((c >> 12) & 0x3F)),
                utf8 += char(0x80 | ((c >> 6) & 0x3F)), utf8 += char(0x80 | (c & 0x3F));
        }
        script += "d.execCommand('insertText',false," + jsStringLiteral(utf8) + ");";
        break;
      }
      case WebTextStep::DeleteBackward: script += "d.execCommand('delete');"; break;
      case WebTextStep::NextField: script += "move(1);"; break;
      case WebTextStep::PreviousField: script += "move(-1);"; break;
    }
  }
  return script + "})();";
}

PanFrames panFramesWhileMoving(double t, const PanRect& f, double titleBarHeight) {
  PanFrames p;
  p.incoming = {t > 0 ? t - f.width : f.width + t, titleBarHeight, f.width, f.height};
  p.current = {t, f.y, f.width, f.height};
  return p;
}

PanFrames panFramesAtEnd(double t, const PanRect& f, double titleBarHeight) {
  PanFrames p;
  p.swap = std::abs(t) > f.width / 2;
  if (p.swap) {
    p.incoming = {0, titleBarHeight, f.width, f.height};
    p.current = {t > 0 ? f.width : -f.width, titleBarHeight, f.width, f.height};
  } else {
    p.incoming = {t > 0 ? -f.width : f.width, titleBarHeight, f.width, f.height};
    p.current = {0, f.y, f.width, f.height};
  }
  return p;
}

}  // namespace bv
