// Browser mode's rules: the address a text loads, what a page may load and which page
// may call the bridge, text typed into a page, and the pan's frames.
#include "app/browser/rules/browser_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/tempdir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

TEST(BrowserURL, PrefixRule) {
  struct Case {
    const char* text;
    const char* url;
  } const cases[] = {
      {"", ""},
      {"example.org/a", "https://example.org/a"},
      {"http://", "http://"},  // never a second "http://" in front
      {"http://x", "http://x"},
      {"https://", "https://"},
      {"https://example.org", "https://example.org"},
      {"HTTPS://Example.org", "HTTPS://Example.org"},
      {"file://", "file://"},
      {"file:///opt/demo/index.html", "file:///opt/demo/index.html"},
      {"javascript:alert(1)", "https://javascript:alert(1)"},  // no other scheme runs
      {"ftp://host", "https://ftp://host"},
  };
  for (const Case& c : cases) EXPECT_EQ(webURLFromString(c.text), c.url) << c.text;
}

TEST(BrowserOrigin, SchemeHostAndPort) {
  EXPECT_EQ(originOf("https://LocalHost:8443/a?b#c"), (WebOrigin{"https", "localhost", 8443}));
  EXPECT_EQ(originOf("https://user:pw@127.0.0.1/x"), (WebOrigin{"https", "127.0.0.1", 443}));
  EXPECT_EQ(originOf("http://[::1]:81/"), (WebOrigin{"http", "[::1]", 81}));
  EXPECT_EQ(originOf("http://h"), (WebOrigin{"http", "h", 80}));
  EXPECT_TRUE(originOf("file:///etc/passwd").empty());
  EXPECT_TRUE(originOf("about:blank").empty());
  EXPECT_TRUE(originOf("https://h:99999999/").empty());
}

class BrowserPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    demo = dir.path() + "/demo";
    fs::create_directories(demo + "/sub");
    std::ofstream(demo + "/index.html") << "x";
    std::ofstream(dir.path() + "/secret.txt") << "x";
    fs::create_symlink(dir.path() + "/secret.txt", demo + "/link.html");
  }
  test::TempDir dir;
  std::string demo;
};

TEST_F(BrowserPlaces, FileAddressesOnlyInsideTheDemoFolder) {
  struct Case {
    std::string url;
    bool allowed;
  } const cases[] = {
      {"file://" + demo + "/index.html", true},
      {"file://localhost" + demo + "/sub/page.html", true},
      {"file://" + demo + "/../secret.txt", false},
      {"file://" + demo + "/%2E%2E/secret.txt", false},
      {"file://" + demo + "/link.html", false},  // a link leading out
      {"file://" + demo, false},                 // the folder itself lists files
      {"file://" + demo + "x/index.html", false},
      {"file://otherhost" + demo + "/index.html", false},
      {"file:///etc/passwd", false},
      {"https://127.0.0.1:4443/", true},
      {"http://127.0.0.1/", true},
      {"about:blank", true},
      {"data:text/html,<p>x", false},
      {"chrome://settings", false},
      {"invoke:/util?Close", false},
  };
  for (const Case& c : cases) EXPECT_EQ(navigationAllowed(c.url, demo), c.allowed) << c.url;
}

TEST_F(BrowserPlaces, BridgeOnlyForTheStartOriginsMainFrame) {
  const std::string start = "https://127.0.0.1:4443/app/start.html";
  struct Case {
    std::string page;
    bool mainFrame;
    bool allowed;
  } const cases[] = {
      {"https://127.0.0.1:4443/app/other.html", true, true},
      {"https://127.0.0.1:4443/app/other.html", false, false},  // an iframe, even of the same origin
      {"https://127.0.0.1:4444/app/start.html", true, false},   // another port is another origin
      {"http://127.0.0.1:4443/app/start.html", true, false},
      {"https://localhost:4443/app/start.html", true, false},
      {"file://" + demo + "/index.html", true, true},
      {"file://" + demo + "/index.html", false, false},
      {"file:///etc/passwd", true, false},
      {"about:blank", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(bridgeAllowed(c.page, c.mainFrame, start, demo), c.allowed) << c.page;
  // A session started without a start address has no origin to allow.
  EXPECT_FALSE(bridgeAllowed("https://127.0.0.1:4443/", true, "", demo));
}

TEST(BrowserText, StepsOfTypedText) {
  using S = WebTextStep;
  EXPECT_EQ(webTextSteps(u"\r\tx"), (std::vector<S>{{S::Insert, u"\n"}, {S::NextField, {}}, {S::Insert, u"x"}}));
  EXPECT_EQ(webTextSteps(u"ab\bc\u0131\td"),
            (std::vector<S>{{S::Insert, u"ab"}, {S::DeleteBackward, {}}, {S::Insert, u"c"}, {S::PreviousField, {}},
                            {S::NextField, {}}, {S::Insert, u"d"}}));
  EXPECT_TRUE(webTextSteps(u"").empty());
  // As one script, texts as string literals only.
  const std::string script = webTextScript(webTextSteps(u"a\")\t\b\u0131\U0001F600"));
  EXPECT_NE(script.find("d.execCommand('insertText',false,\"a\\\")\");move(1);d.execCommand('delete');move(-1);"
                        "d.execCommand('insertText',false,\"\xF0\x9F\x98\x80\");"),
            std::string::npos)
      << script;
  EXPECT_EQ(webTextScript({}), "");
}

TEST(BrowserPan, ShorterAndLongerThanHalfTheWidth) {
  const PanRect f{0, 44, 400, 300};
  PanFrames moving = panFramesWhileMoving(100, f, 44);
  EXPECT_EQ(moving.incoming, (PanRect{-300, 44, 400, 300}));
  EXPECT_EQ(moving.current, (PanRect{100, 44, 400, 300}));
  moving = panFramesWhileMoving(-100, f, 44);
  EXPECT_EQ(moving.incoming, (PanRect{300, 44, 400, 300}));
  struct Case {
    double t;
    bool swap;
    PanRect incoming, current;
  } const ends[] = {
      {150, false, {-400, 44, 400, 300}, {0, 44, 400, 300}},  // springs back
      {-150, false, {400, 44, 400, 300}, {0, 44, 400, 300}},
      {200, false, {-400, 44, 400, 300}, {0, 44, 400, 300}},  // exactly half is not past it
      {250, true, {0, 44, 400, 300}, {400, 44, 400, 300}},
      {-250, true, {0, 44, 400, 300}, {-400, 44, 400, 300}},
  };
  for (const Case& c : ends) {
    PanFrames end = panFramesAtEnd(c.t, f, 44);
    EXPECT_EQ(end.swap, c.swap) << c.t;
    EXPECT_EQ(end.incoming, c.incoming) << c.t;
    EXPECT_EQ(end.current, c.current) << c.t;
  }
}

}  // namespace
}  // namespace bv
