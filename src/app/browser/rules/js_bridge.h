// The page's bridge into the application, without a web engine.
//
// A page calls the application by navigating to an address of the scheme "invoke": the
// path names a module ("/util", "/keyboard"), the query the method and its values, e.g.
//     invoke:/keyboard?loadKeyboard=qwerty&withOrientation=1
// calls loadKeyboard:withOrientation: with "qwerty" and 1. Every call is answered by a
// script evaluated in the page ("Morrant._completeInvoke(…);").
//
// Only the methods of kBridgeMethods can be called, and every text the application hands
// to the page is a JSON string literal, never pasted into the script as it stands.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bv {

inline constexpr const char* kInvokeScheme = "invoke";
inline constexpr const char* kUtilModulePath = "/util";
inline constexpr const char* kKeyboardModulePath = "/keyboard";

// MorURIHelper. Percent escapes become their bytes; a "%" without two hexadecimal digits
// after it stays as it is; "+" stays "+". Bytes that are not UTF-8 become U+FFFD, one
// for each byte that starts no valid sequence.
std::string decodeURIComponent(std::string_view text);
// 0-9 for "0"-"9", 10-15 for "a"-"f" and "A"-"F", 0 for anything else.
int getCharacterCode(char c);
// The value of the hexadecimal digits, most significant first.
uint64_t convertBase16StringToInteger(std::string_view digits);

// The method name and the argument texts of a query.
std::string getSelectorFromQueryString(std::string_view query);
std::vector<std::string> getArgumentsFromQueryString(std::string_view query);

// Whether an address's scheme is "invoke" (any case).
bool isInvokeRequest(std::string_view url);

// A method a module answers, with its argument types: "i" integer, "f" float, "c"
// boolean, "@" text.
struct BridgeMethod {
  const char* path;
  const char* selector;
  const char* types;
};
extern const BridgeMethod kBridgeMethods[7];
const BridgeMethod* findBridgeMethod(std::string_view path, std::string_view selector);

using BridgeValue = std::variant<int64_t, double, bool, std::string>;
// A text typed by one argument type as the platform's text values read it (leading
// blanks, a sign, the digits that follow).
BridgeValue bridgeValueOf(char type, const std::string& text);

// One call, resolved from an invoke address's path and query (MorJSNativeCall's
// getInvocation): the module's method with its typed values, or, for a module or method
// that does not exist, the util module's Alert: with the message. Values beyond the
// method's arguments are dropped. `none` when there is nothing to run (no util module to
// tell an error to).
struct BridgeCall {
  bool none = false;
  std::string path;
  std::string selector;
  std::vector<BridgeValue> args;
};
BridgeCall getInvocation(std::string_view path, std::string_view query, const std::set<std::string>& modules);
// The path and the raw query of an invoke address ("invoke:/util?Log=x", "invoke://h/util?…").
void splitInvokeURL(std::string_view url, std::string* path, std::string* query);

// A JSON string literal of UTF-8 text (quotes included); invalid UTF-8 becomes U+FFFD.
std::string jsStringLiteral(std::string_view text);

// The scripts the application evaluates in the page.
std::string completeInvokeScript();
std::string completeInvokeScript(const std::vector<std::string>& texts);
std::string alertScript(std::string_view message);
std::string injectStringScript(std::string_view text);
std::string simulateKeydownScript(std::string_view text);
std::string simulateKeyupScript();

// The text of a page's Log: as it goes to the trace: one line, at most kMaxWebLogBytes.
inline constexpr size_t kMaxWebLogBytes = 1024;
std::string webLogText(std::string_view text);

}  // namespace bv
