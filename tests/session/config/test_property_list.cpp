// The property lists of the exchanged files: what is kept, what is left out, what is
// refused.
#include "session/config/property_list.h"

#include <gtest/gtest.h>

#include "support/plist_depth.h"

namespace bv {
namespace {

TEST(PropertyList, EveryKeptKindComesBack) {
  PropertyDictionary d{{"org.brisvale.hideTitleBar", false},
                       {"org.brisvale.rotationLock", int64_t{3}},
                       {"negative", int64_t{-7}},
                       {"alpha", 0.55},
                       {"title", std::string("Caf\xc3\xa9 <&> \"q\"")},
                       {"empty", std::string()},
                       {"org.brisvale.featureSet", BoolMap{{"MOR_FEATURE_MACRO", false}, {"MOR_FEATURE_WEB", true}}}};
  auto xml = writePropertyList(d);
  ASSERT_TRUE(xml);
  EXPECT_NE(xml->find("<plist version=\"1.0\">"), std::string::npos) << *xml;
  auto back = readPropertyList(*xml);
  ASSERT_TRUE(back) << *xml;
  EXPECT_EQ(back->values, d);
  EXPECT_TRUE(back->skipped.empty());
}

TEST(PropertyList, LeavesOutOtherKindsAndRefusesBinaryLists) {
  // Written by Python's plistlib in its binary form: refused (libplist's binary reader
  // lets through keys its accessors abort on).
  const std::string binary("\x62\x70\x6c\x69\x73\x74\x30\x30\xd5\x01\x02\x03\x04\x05\x06\x09\x0c\x0b\x0d\x53\x61\x72\x72\x5a\x66\x65\x61\x74\x75\x72\x65\x53\x65\x74\x51\x6e\x5f\x10\x19\x6f\x72\x67\x2e\x62\x72\x69\x73\x76\x61\x6c\x65\x2e\x68\x69\x64\x65\x54\x69\x74\x6c\x65\x42\x61\x72\x51\x73\xa2\x07\x08\x10\x01\x10\x02\xd1\x0a\x0b\x5f\x10\x11\x4d\x4f\x52\x5f\x46\x45\x41\x54\x55\x52\x45\x5f\x4d\x41\x43\x52\x4f\x08\x13\xff\xff\xff\xff\xff\xff\xff\xfb\x64\x00\x74\x00\xe9\x00\x78\x00\x74\x08\x13\x17\x22\x24\x40\x42\x45\x47\x49\x4c\x60\x61\x6a\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x0e\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x73", 161);
  std::string error;
  EXPECT_FALSE(readPropertyList(binary, &error));
  EXPECT_EQ(error, "binary property lists are not read");

  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>when</key><date>2001-01-01T00:01:40Z</date>"
      "<key>blob</key><data>AAEC</data>"
      "<key>nested</key><dict><key>a</key><string>not a switch</string></dict>"
      "</dict></plist>";
  auto read = readPropertyList(xml);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->values, (PropertyDictionary{{"when", int64_t{978307300}}}));
  EXPECT_EQ(read->skipped, (std::vector<std::string>{"blob", "nested"}));
}

TEST(PropertyList, RefusesWhatIsNoDictionary) {
  std::string deep = "<plist version=\"1.0\"><dict><key>a</key>";
  for (int i = 0; i < 100; ++i) deep += "<array>";
  for (int i = 0; i < 100; ++i) deep += "</array>";
  deep += "</dict></plist>";
  const std::string cases[] = {
      "",
      "not a property list",
      "<plist version=\"1.0\"><array><string>a</string></array></plist>",
      "<plist version=\"1.0\"><string>a</string></plist>",
      "<plist version=\"1.0\"><dict><key>a</key><string>open",
      "bplist00\xd1\x01\x02",
      "<plist version=\"1.0\"><dict><key>a&#0;b</key><string>x</string></dict></plist>",
      "<plist version=\"1.0\"><dict><key>a&#x000;b</key><string>x</string></dict></plist>",
      std::string("<plist version=\"1.0\"><dict><key>a\0b</key><string>x</string></dict></plist>", 74),
      deep,
      std::string(kMaxPropertyListSize + 1, ' '),
  };
  for (const std::string& c : cases) {
    std::string error;
    EXPECT_FALSE(readPropertyList(c, &error)) << c.substr(0, 60);
    EXPECT_FALSE(error.empty());
  }
}

// A dictionary holding `levels` arrays one inside the other, each followed by `hide`,
// and closed at the end: `levels` + 1 levels as the parser reads them.
std::string nested(int levels, const std::string& hide) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
  for (int i = 0; i < levels; ++i) s += "<array>" + hide;
  for (int i = 0; i < levels; ++i) s += "</array>";
  return s + "</dict></plist>";
}

// Closing tags the parser steps over (in comments, CDATA, processing instructions, a
// document type, or behind a quote it keeps reading through) do not close a level.
TEST(PropertyList, NestingCountsOnlyTheTagsTheParserReads) {
  const std::string hides[] = {
      "<!-- </array> -->",
      "<!--</array>-->",
      "<string><![CDATA[</array>]]></string>",
      "<string>a<!-- </array> -->b</string>",
      "<?pi </array> ?>",
      "<?pi a=\"?></array>\" ?>",
      "<!DOCTYPE x \"a></array>\">",
      "<!DOCTYPE x [ </array> ]>",
      "<!DOCTYPE x \"</array>\">",
      "<array a=\"/></array>\"></array>",
  };
  for (const std::string& hide : hides) {
    SCOPED_TRACE(hide);
    std::string error;
    EXPECT_FALSE(readPropertyList(nested(16, hide), &error));
    EXPECT_NE(error.find("the property list"), std::string::npos) << error;
  }
  // The reported document: 300,000 levels in under 4 MB, each 16 followed by a comment
  // of 16 closing tags; the parser's recursion would overflow the stack.
  std::string deep = "<plist version=\"1.0\">";
  for (int i = 0; i < 300000 / 16; ++i) {
    for (int k = 0; k < 16; ++k) deep += "<array>";
    deep += "<!--";
    for (int k = 0; k < 16; ++k) deep += "</dict";
    deep += "-->";
  }
  ASSERT_LE(deep.size(), kMaxPropertyListSize);
  std::string error;
  EXPECT_FALSE(readPropertyList(deep, &error));
  EXPECT_EQ(error, "the property list nests deeper than 16 levels");
}

// What the parser skips counts for nothing either way: tags in comments, CDATA and
// processing instructions neither open nor close a level.
TEST(PropertyList, MarkupTheParserSkipsIsReadAsSkipped) {
  const std::string keep = "<!-- <array><array><array><array><array><array><array><array><array><array><array>"
                           "<array><array><array><array><array><array> -->";
  const std::string hides[] = {"<!-- </array> -->", "<string><![CDATA[</array>]]></string>", "<?pi </array> ?>", keep};
  for (const std::string& hide : hides) {
    SCOPED_TRACE(hide);
    std::string error;
    auto read = readPropertyList(nested(15, hide), &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->skipped, std::vector<std::string>{"k"});
  }
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict><!-- <dict><dict> --><key>a</key><string><![CDATA[<x>]]></string></dict></plist>";
  auto read = readPropertyList(xml);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->values, (PropertyDictionary{{"a", std::string("<x>")}}));
}

// `levels` arrays one inside the other around `innermost`, between `before` and `after`.
std::string arrays(int levels, const std::string& before, const std::string& innermost, const std::string& after = "") {
  std::string s = before;
  for (int i = 0; i < levels; ++i) s += "<array>";
  s += innermost;
  for (int i = 0; i < levels; ++i) s += "</array>";
  return s + after;
}

// libplist ends a processing instruction at the first "?>" from its "?", so "<?>" is a
// whole one and the arrays after it are read; the check took it to run on to the next
// "?>" wherever that stood. Each document is one level deeper than the limit for
// libplist (measured on its own tree; the reported file nested 550,000 levels and
// overflowed its stack), and is refused naming the instruction.
TEST(PropertyList, RefusesWhatLibplistReadsDeeperThanTheLimit) {
  const int over = kMaxPropertyListNesting + 1;
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const struct {
    const char* name;
    std::string document;
    size_t at;  // where the refused instruction opens
  } cases[] = {
      {"up to the value's text", arrays(over, "<?>", "<string>?></string>"), 0},
      {"up to a later instruction", arrays(over, "<?>", "", "<?x?>"), 0},
      {"up to a comment", arrays(over, "<?>", "<!--?>-->"), 0},
      {"up to CDATA", arrays(over, "<?>", "<string><![CDATA[?>]]></string>"), 0},
      {"behind the declaration", arrays(over, xml + "<?>", "<string>?></string>"), xml.size()},
      {"inside a dictionary", arrays(over, "<dict><key>k</key><?>", "<string>?></string>", "</dict>"), 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int depth = test::plistXmlDepth(c.document);
    ASSERT_GT(depth, kMaxPropertyListNesting) << "libplist reads it no deeper than the limit";
    const std::optional<std::string> problem = propertyListProblem(c.document);
    ASSERT_TRUE(problem) << "the check accepted a document whose libplist tree is " << depth << " levels deep";
    EXPECT_EQ(*problem,
              "the property list has a processing instruction at byte " + std::to_string(c.at) + " that is not accepted");
  }
}

// Where libplist ends each kind of markup it steps over (found by reading with it), and
// that the check ends it there too: whatever the check accepts of each construct put in
// front of every tail below, libplist's tree stays within the limit. The tails hide the
// ends of the other readings (from the byte after "<", after the opening, single quotes
// as quotes, the first "]" of a document type's declarations) in front of nesting one
// level too deep, each with its closing tags.
TEST(PropertyList, EndsSkippedMarkupWhereLibplistDoes) {
  const std::string constructs[] = {
      // Instructions end at the first "?>" from the "?", outside double quotes only.
      "<?>", "<?\?>", "<?x?>", "<?x \"?>\" ?>", "<?x '?>' ?>", "<?x \"?>", "<?\"?>\"?>",
      // Comments end at the first "-->" after "<!--": "<!-->" and "<!--->" are not whole.
      "<!-->", "<!--->", "<!---->", "<!-- -- -->", "<!-- --->", "<!--\"-->",
      // CDATA ends at the first "]]>" (libplist reads it only in a value's text).
      "<![CDATA[", "<![CDATA[]]>", "<string><![CDATA[]]]></string>", "<string><![CDATA[]]></string>",
      // The document type ends at the first '>' outside double quotes, or, after a '['
      // outside them, at the first "]>" outside them; other declarations stop libplist.
      "<!DOCTYPE>", "<!DOCTYPE x \"a>b\">", "<!DOCTYPE x 'a>b'>", "<!DOCTYPE x \"[\" >", "<!DOCTYPE x ]>",
      "<!DOCTYPE x [ <!ENTITY a \"b\"> ]>", "<!DOCTYPE x [ \"]>\" ]>", "<!DOCTYPE x [ ] >", "<!DOCTYPE x [ <!-- ]> --> ]>",
      "<!DOCTYPE x [>", "<!doctype x>", "<!ENTITY a \"b\">", "<!>",
      // Tags end at the first '>' outside double quotes; a trailing '/' closes one.
      "<array a=\">\"></array>", "<array a='>'></array>", "<array a=\"/>\">", "<array a=\"x\"/>", "<array/ >",
      "<array></array x=\">\">", "<array></array\t>", "<dict></dict >",
      // A value's text: comments and CDATA inside it, quotes plain text.
      "<string>\"</string>", "<string><!--></string>--></string>", "<string>a<!-- </string> -->b</string>",
  };
  const int over = kMaxPropertyListNesting + 1;
  std::vector<std::string> tails;
  for (std::string end : {"", "?>", "\"?>", "'?>", "-->", "]]>", ">", "\">", "'>", "]>", "] >", "</array>"}) {
    tails.push_back(end + arrays(over, "", "<true/>"));
    tails.push_back(arrays(over, "", "<string>" + end + "</string>"));
    tails.push_back(arrays(over, "", "<!--" + end + "-->"));
  }
  for (const std::string& construct : constructs) {
    for (const std::string& tail : tails) {
      const std::string document = "<plist version=\"1.0\"><array>" + construct + tail + "</array></plist>";
      if (propertyListProblem(document)) continue;
      EXPECT_LE(test::plistXmlDepth(document), kMaxPropertyListNesting) << "accepted: " << document;
    }
  }
}

// Markup that libplist and an XML reader end alike is read, wherever it stands; what
// the program writes reads back.
TEST(PropertyList, ReadsMarkupBothReadersEndAlike) {
  const std::string fine[] = {
      "<?\?>", "<?x \"?>\" ?>", "<!---->", "<!-- -- -->", "<!DOCTYPE x \"a>b\">", "<!DOCTYPE x [ <!ENTITY a \"]>\"> ]>",
      "<!DOCTYPE x [ <!ELEMENT plist ANY> ]>", "<string a=\">\">x</string>", "<array/>",
      "<array />", "<string>\"'</string>", "<string><![CDATA[]]]></string>",
  };
  for (const std::string& markup : fine) {
    SCOPED_TRACE(markup);
    std::string error;
    auto read = readPropertyList(nested(15, markup), &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->skipped, std::vector<std::string>{"k"});
  }
}

TEST(PropertyList, RefusesTextXmlCannotCarryAndNamesOnlyTheKey) {
  const std::string bad[] = {std::string("a\x01", 2), std::string("\xff"), std::string("nul\0x", 5),
                             std::string("\xed\xa0\x80")};
  for (const std::string& text : bad) {
    std::string error;
    EXPECT_FALSE(writePropertyList({{"secret", text}}, &error));
    EXPECT_NE(error.find("secret"), std::string::npos) << error;
    EXPECT_EQ(error.find(text), std::string::npos) << "the value never reaches the message";
    EXPECT_FALSE(writeStringPropertyList({{text, "v"}}));
  }
  EXPECT_TRUE(writeStringPropertyList({{"k", "tab\tand\nline"}}));
}

TEST(PropertyList, StringListsKeepOnlyTexts) {
  auto xml = writePropertyList({{"a", std::string("one")}, {"b", int64_t{2}}, {"c", true}});
  ASSERT_TRUE(xml);
  auto read = readStringPropertyList(*xml);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::map<std::string, std::string>{{"a", "one"}}));
}

}  // namespace
}  // namespace bv
