// The bridge without a web engine: decoding, the method name and values a query gives,
// which calls run and which become the error alert, and the script texts handed to the
// page (always JSON string literals).
#include "app/browser/rules/js_bridge.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(JsBridgeDecode, PercentEscapesPlusAndBrokenInput) {
  struct Case {
    const char* in;
    std::string out;
  } const cases[] = {
      {"a%20b", "a b"},
      {"a+b", "a+b"},                     // "+" is not a blank here
      {"%41%42c", "ABc"},
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"100%", "100%"},                   // a trailing "%" stays, nothing read past the end
      {"50%4", "50%4"},                   // one digit only
      {"%zz", "%zz"},                     // not hexadecimal
      {"%FF%FEx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},  // bytes that are no UTF-8 become U+FFFD
      {"%C3", "\xEF\xBF\xBD"},            // a sequence cut short
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong "/"
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeURIComponent(c.in), c.out) << c.in;
  EXPECT_EQ(getCharacterCode('7'), 7);
  EXPECT_EQ(getCharacterCode('b'), 11);
  EXPECT_EQ(getCharacterCode('F'), 15);
  EXPECT_EQ(getCharacterCode('g'), 0);
  EXPECT_EQ(convertBase16StringToInteger("1aF"), 0x1AFu);
}

TEST(JsBridgeQuery, MethodNameAndValues) {
  struct Case {
    const char* query;
    const char* selector;
    std::vector<std::string> args;
  } const cases[] = {
      {"showKeyboard", "showKeyboard", {}},
      {"showKeyboard&x=1", "showKeyboard", {"1"}},  // the name ends the scan; x's value still counts
      {"Log=a%20b", "Log:", {"a b"}},
      {"loadKeyboard=abc&withOrientation=0", "loadKeyboard:withOrientation:", {"abc", "0"}},
      {"Log=", "Log", {""}},                          // an empty first value: no colon, one value
      {"a=1&b=&c=3", "a:b:c:", {"1", "", "3"}},
      {"a=1&b=2=3&c=4", "a:c:", {"1", "4"}},          // two "=" skip the item
      {"x=1&hideKeyboard&y=2", "hideKeyboard", {"1", "2"}},
      {"L%6Fg=v", "Log:", {"v"}},                     // names are decoded too
      {"", "", {}},
      {"&&", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getSelectorFromQueryString(c.query), c.selector) << c.query;
    EXPECT_EQ(getArgumentsFromQueryString(c.query), c.args) << c.query;
  }
}

TEST(JsBridgeInvocation, CallsErrorsAndSurplusValues) {
  const std::set<std::string> both{"/util", "/keyboard"};
  struct Case {
    const char* url;
    const char* path;
    const char* selector;
    std::vector<BridgeValue> args;
  } const cases[] = {
      {"invoke:/keyboard?showKeyboard", "/keyboard", "showKeyboard", {}},
      {"invoke:/keyboard?showKeyboard&x=1", "/keyboard", "showKeyboard", {}},
      {"invoke:/keyboard?hideKeyboard", "/keyboard", "hideKeyboard", {}},
      {"invoke:/keyboard?loadKeyboard=abc&withOrientation=0", "/keyboard", "loadKeyboard:withOrientation:",
       {std::string("abc"), int64_t(0)}},
      {"invoke:/keyboard?loadKeyboard=abc&withOrientation=%201x", "/keyboard", "loadKeyboard:withOrientation:",
       {std::string("abc"), int64_t(1)}},
      {"invoke:/util?Log=a%20b", "/util", "Log:", {std::string("a b")}},
      {"invoke:/util?Log=a+b", "/util", "Log:", {std::string("a+b")}},
      // An empty first value names the method without a colon but still counts as a
      // value: the surplus is dropped.
      {"invoke:/keyboard?hideKeyboard=", "/keyboard", "hideKeyboard", {}},
      // Every further item with a value adds to the name: no such method.
      {"invoke:/util?Log=x&y=surplus", "/util", "Alert:",
       {std::string("Module (/util) does not respond to method [Log=x&y=surplus].")}},
      {"invoke:/util?Close", "/util", "Close", {}},
      {"INVOKE://anyhost/util?Close#frag", "/util", "Close", {}},
      {"invoke:/nothing?Close", "/util", "Alert:", {std::string("Module named [/nothing] not found.")}},
      {"invoke:/util?deleteFiles=1", "/util", "Alert:",
       {std::string("Module (/util) does not respond to method [deleteFiles=1].")}},
      // A method of one module is not a method of the other.
      {"invoke:/util?showKeyboard", "/util", "Alert:",
       {std::string("Module (/util) does not respond to method [showKeyboard].")}},
      // "Log" without its value is no method: no call without its argument.
      {"invoke:/util?Log=", "/util", "Alert:", {std::string("Module (/util) does not respond to method [Log=].")}},
  };
  for (const Case& c : cases) {
    std::string path, query;
    ASSERT_TRUE(isInvokeRequest(c.url)) << c.url;
    splitInvokeURL(c.url, &path, &query);
    BridgeCall call = getInvocation(path, query, both);
    EXPECT_FALSE(call.none) << c.url;
    EXPECT_EQ(call.path, c.path) << c.url;
    EXPECT_EQ(call.selector, c.selector) << c.url;
    EXPECT_EQ(call.args, c.args) << c.url;
  }
  // Without the util module an error is only traced: nothing runs.
  EXPECT_TRUE(getInvocation("/nothing", "Close", {"/keyboard"}).none);
  EXPECT_FALSE(isInvokeRequest("https://invoke/util?Close"));
  EXPECT_FALSE(isInvokeRequest("invok"));
}

TEST(JsBridgeValues, TypedAsTheMethodsArgumentsRead) {
  EXPECT_EQ(bridgeValueOf('i', "  -42abc"), BridgeValue(int64_t(-42)));
  EXPECT_EQ(bridgeValueOf('i', "x"), BridgeValue(int64_t(0)));
  EXPECT_EQ(bridgeValueOf('f', "2.5e1"), BridgeValue(25.0));
  for (const char* yes : {"YES", "true", "1", " 007", "-3"}) EXPECT_EQ(bridgeValueOf('c', yes), BridgeValue(true)) << yes;
  for (const char* no : {"NO", "false", "0", "", "x"}) EXPECT_EQ(bridgeValueOf('c', no), BridgeValue(false)) << no;
  EXPECT_EQ(bridgeValueOf('@', "text"), BridgeValue(std::string("text")));
}

TEST(JsBridgeScripts, TextsReachThePageAsStringLiterals) {
  struct Case {
    std::string text;
    const char* literal;
  } const cases[] = {
      {"plain", "\"plain\""},
      {"\");alert(1);(\"", "\"\\\");alert(1);(\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\b", "\"\\b\""},
      {"\r", "\"\\r\""},
      {"\n", "\"\\n\""},
      {"a\tb\x01", "\"a\\tb\\u0001\""},
      {"</script>", "\"\\u003c/script>\""},
      {"\xE2\x80\xA8", "\"\\u2028\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xFF", "\"\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsStringLiteral(c.text), c.literal) << c.text;
  EXPECT_EQ(completeInvokeScript(), "Morrant._completeInvoke();");
  EXPECT_EQ(completeInvokeScript({"Error [Util.Close]: No navigation controller set."}),
            "Morrant._completeInvoke(\"Error [Util.Close]: No navigation controller set.\");");
  EXPECT_EQ(alertScript("a\"b"), "alert(\"a\\\"b\");");
  EXPECT_EQ(injectStringScript("\r\tx"), "Morrant_Browser_Inject_String(\"\\r\\tx\");");
  EXPECT_EQ(simulateKeydownScript("\");evil();(\""), "Morrant_Simulate_Keydown(\"\\\");evil();(\\\"\");");
  EXPECT_EQ(simulateKeyupScript(), "Morrant_Simulate_Keyup();");
}

TEST(JsBridgeLog, OneBoundedLine) {
  EXPECT_EQ(webLogText("line one\r\nline two"), "line one  line two");
  EXPECT_EQ(webLogText("fake\n[trace] entry"), "fake [trace] entry");
  std::string long_(5000, 'x');
  EXPECT_EQ(webLogText(long_).size(), kMaxWebLogBytes);
  // Cut at a whole character: 1023 bytes of "x" then a two-byte character.
  std::string edge = std::string(kMaxWebLogBytes - 1, 'x') + "\xC3\xA9";
  EXPECT_EQ(webLogText(edge), std::string(kMaxWebLogBytes - 1, 'x'));
}

}  // namespace
}  // namespace bv
