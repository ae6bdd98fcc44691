// Browser mode's rules without Qt: the address typed or configured, what a page may load
// and which page may call the bridge, the text typed into a page, the two-finger pan.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The address loaded for a text typed into the URL field, configured as "node" or
// scanned: a text with "http://", "https://" or "file://" in front (any case) stays as it
// is, any other gets "https://" in front; an empty text gives an empty address (nothing
// is loaded).
std::string webURLFromString(std::string_view text);

// An address's origin: scheme, host and port (the scheme's default port when none is
// written). Empty for an address that has no host (file, about, data …).
struct WebOrigin {
  std::string scheme, host;
  int port = 0;
  bool empty() const { return host.empty(); }
  bool operator==(const WebOrigin&) const = default;
};
WebOrigin originOf(std::string_view url);

// Whether a file address names a file inside the folder (after "..", links and percent
// escapes are resolved). The folder must exist.
bool fileURLInFolder(std::string_view url, const std::string& folder);

// What a page may navigate its frames to: http and https, "about:blank", and file
// addresses inside the demo application's folder. "invoke" addresses never load.
bool navigationAllowed(std::string_view url, const std::string& demoFolder);

// Whether a page may call the bridge: only in the main frame, and only a page of the
// session's start origin (http or https) or of the demo application's folder.
bool bridgeAllowed(std::string_view pageURL, bool mainFrame, std::string_view startURL, const std::string& demoFolder);

// Text typed into a page, in steps: text inserted (a carriage return becomes a line
// feed), Backspace, Tab to the next field, U+0131 to the previous one.
struct WebTextStep {
  enum Kind { Insert, DeleteBackward, NextField, PreviousField } kind;
  std::u16string text;
  bool operator==(const WebTextStep&) const = default;
};
std::vector<WebTextStep> webTextSteps(std::u16string_view text);
// The steps as one script for the page, so they happen in order: text through the
// editing command "insertText" (a JSON string literal), Backspace as "delete", Tab and
// Shift+Tab as the focus moving to the next or previous field in the page's tab order.
std::string webTextScript(const std::vector<WebTextStep>& steps);

// The two-finger pan between terminal and browser. t is the pan's horizontal
// translation, the frame that of the terminal's viewport.
struct PanRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PanRect&) const = default;
};
struct PanFrames {
  PanRect incoming, current;
  bool swap = false;  // at the end: whether the views change places
};
PanFrames panFramesWhileMoving(double t, const PanRect& frame, double titleBarHeight);
PanFrames panFramesAtEnd(double t, const PanRect& frame, double titleBarHeight);

}  // namespace bv
