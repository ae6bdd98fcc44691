#include "session/config/file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "session/config/hash.h"
#include "lib/tedebug/trace.h"
#include "platform/settings/user_defaults.h"
#include "support/at_once.h"
#include "support/tempdir.h"

namespace bv {
namespace {

// The bytes of UTF-16 text with its byte-order mark, little- or big-endian.
std::string utf16(const std::u16string& text, bool little) {
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t u : text) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += little ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

class FileStore : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setenv("BRISVALE_BUNDLE", bundle_.path().c_str(), 1);
    bundle_.write("Shipped.tpx", "ConfigTitle=Shipped\nnode=host\n");
    bundle_.write("notes.txt", "not a configuration");
    setStandardUserDefaults(&defaults_);
    store_ = std::make_unique<MorFileHandler>();
  }
  void TearDown() override {
    store_.reset();
    setStandardUserDefaults(nullptr);
    unsetenv("BRISVALE_BUNDLE");
  }
  MorFileHandler& store() { return *store_; }
  std::unique_ptr<MorFileHandler> store_;

  test::TempDir docs_, bundle_;
  MemoryUserDefaults defaults_;
};

TEST_F(FileStore, SubdirectoriesAreMadeAndSeededOnce) {
  EXPECT_TRUE(store().firstRun());
  std::string tpx = store().tpxFilePath();
  EXPECT_EQ(docs_.file("tpxfiles"), tpx);
  EXPECT_EQ(std::vector<std::string>{"Shipped.tpx"}, store().tpxFiles());
  EXPECT_TRUE(defaults_.boolForKey(UserDefaults::prefixed("copiedTpxDefaults")));

  // Removed by hand: an empty directory comes back, not the shipped files.
  std::filesystem::remove_all(tpx);
  EXPECT_TRUE(store().tpxFiles().empty());
  EXPECT_FALSE(MorFileHandler().firstRun()) << "a later start";

  // A plain file where a directory belongs is replaced by the directory.
  docs_.write("printers", "in the way");
  EXPECT_TRUE(std::filesystem::is_directory(store().printerFilePath()));
}

TEST_F(FileStore, KeyValueFilesRoundTrip) {
  StringDict d;
  d.set("ConfigTitle", "Warehouse");
  d.set("node", "10.0.0.5");
  d.set("empty", "");
  d.set("spaced", "  a value  ");
  d.set("utf8", "Zürich ✓");
  std::string path = store().printerFilePath() + "/p.bvprinter";
  ASSERT_TRUE(store().writeDictionary(d, path));
  EXPECT_EQ("ConfigTitle=Warehouse\nnode=10.0.0.5\nempty=\nspaced=  a value  \nutf8=Zürich ✓\n", test::readFile(path));
  StringDict back = store().loadPrinterFile("p.bvprinter");
  StringDict expected = d;
  expected.set("Filename", "p.bvprinter");
  EXPECT_EQ(expected, back);
}

TEST_F(FileStore, LoadFileRules) {
  std::string path = docs_.write("x.tpx",
                                 "a=b=c\n=x\nno equals\n\n key =v\r\ndup=1\ndup=2\nFilename=other.tpx\n"
                                 "nel=v\xC2\x85\n");
  StringDict d = MorFileHandler::loadFile(path);
  EXPECT_EQ("b=c", d.value("a"));
  EXPECT_FALSE(d.has("")) << "an entry without a name is left out (below)";
  // A key is read as the session reads it, without the blanks around it; CR LF ends cleanly.
  EXPECT_EQ("v", d.value("key"));
  EXPECT_TRUE(std::any_of(d.entries().begin(), d.entries().end(), [](const auto& e) { return e.first == "key"; }))
      << "stored without the blanks";
  EXPECT_EQ("2", d.value("dup"));
  EXPECT_EQ("v", d.value("nel"));
  EXPECT_EQ("x.tpx", d.value("Filename"));  // the file's own name wins over the line
  EXPECT_EQ("x.tpx", d.value("ConfigTitle"));
  EXPECT_FALSE(d.has("no equals"));

  // A missing file is an error, not an empty configuration named after it.
  EXPECT_TRUE(MorFileHandler::loadFile(docs_.file("missing.tpx")).empty());
  std::string error;
  EXPECT_FALSE(MorFileHandler::tryLoadFile(docs_.file("missing.tpx"), &error));
  EXPECT_EQ(error, docs_.file("missing.tpx") + ": does not exist");
}

// A file is read as UTF-8 when the whole of it is well-formed UTF-8, else every byte is a
// character of Windows-1252, the encoding a Windows program writes: its printable
// characters at 0x80-0x9F (before, read as ISO 8859-1, they became C1 controls, and the
// ellipsis 0x85 a NEL that no save could keep), its five unassigned bytes as the C1
// control of their number, each a character of its own and none a line break.
TEST_F(FileStore, TextThatIsNotUtf8IsReadAsWindows1252) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string read;
  } const cases[] = {
      {"Latin-1 letters", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"0x80, the euro sign", "\x80", "\xE2\x82\xAC"},
      {"0x85, the ellipsis", "Caf\xE9\x85 Nord", "Caf\xC3\xA9\xE2\x80\xA6 Nord"},
      {"0x8A", "\x8A", "\xC5\xA0"},
      {"0x9F", "\x9F", "\xC5\xB8"},
      {"the unassigned bytes", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"UTF-8 left alone", "Caf\xC3\xA9\xE2\x80\xA6 Nord \xF0\x9F\x9A\x9A", "Caf\xC3\xA9\xE2\x80\xA6 Nord \xF0\x9F\x9A\x9A"},
      {"UTF-8 and a stray byte: the whole file", "Caf\xC3\xA9 \x85", "Caf\xC3\x83\xC2\xA9 \xE2\x80\xA6"},
      {"an overlong form is no UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"a surrogate is no UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"a character cut short", "ab\xE2\x80", "ab\xC3\xA2\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    StringDict d = MorFileHandler::loadFile(docs_.write("w.tpx", "ConfigTitle=" + c.bytes + "\r\nnode=h\r\n"));
    EXPECT_EQ(d.value("ConfigTitle"), c.read) << c.what;
    EXPECT_EQ(d.value("node"), "h") << c.what;
    // What was read is written back as it was read, nothing left out.
    const std::string path = docs_.file("back.tpx");
    ASSERT_TRUE(store().writeDictionary(d, path)) << c.what;
    EXPECT_EQ(MorFileHandler::loadFile(path).value("ConfigTitle"), c.read) << c.what;
  }
}

// A CR alone ends a line as LF and CR LF do: a file of an older system is read line by
// line, not as one line holding the whole file (before, its title and host were lost and
// its first key took the rest as its value).
TEST_F(FileStore, EveryLineEndEndsALine) {
  struct Case {
    const char* name;
    const char* text;
  } const cases[] = {
      {"lf.tpx", "ConfigTitle=Old Mac\nnode=host.example\nport=2323\n"},
      {"cr.tpx", "ConfigTitle=Old Mac\rnode=host.example\rport=2323\r"},
      {"crlf.tpx", "ConfigTitle=Old Mac\r\nnode=host.example\r\nport=2323\r\n"},
      {"mixed.tpx", "ConfigTitle=Old Mac\r\n\rnode=host.example\n\rport=2323"},
  };
  for (const Case& c : cases) {
    StringDict d = MorFileHandler::loadFile(docs_.write(c.name, c.text));
    EXPECT_EQ(d.value("ConfigTitle"), "Old Mac") << c.name;
    EXPECT_EQ(d.value("node"), "host.example") << c.name;
    EXPECT_EQ(d.value("port"), "2323") << c.name;
    EXPECT_EQ(d.size(), 4u) << c.name << ": the three and Filename";
  }
}

// A key is dropped from a stored file in every spelling the session reads it by, and
// only that key: every other line stays as it stands, whatever its line end.
TEST_F(FileStore, RemovingAKeyDropsEverySpellingOfIt) {
  struct Case {
    std::string text;
    std::string kept;
  } const cases[] = {
      {"a=1\nsslPrivateKeyPassword=pw\nb=2\n", "a=1\nb=2\n"},
      {"a=1\nSSLPRIVATEKEYPASSWORD=pw\nb=2\n", "a=1\nb=2\n"},
      {"a=1\n sslprivatekeypassword =pw\nb=2\n", "a=1\nb=2\n"},
      {"a=1\n\tSslPrivateKeyPassword\t=pw\r\nb=2", "a=1\nb=2"},
      {"a=1\rSSLPRIVATEKEYPASSWORD=pw\rb=2\r", "a=1\rb=2\r"},
      {"sslPrivateKeyPassword=1\nSSLprivatekeypassword=2\nb=2\n", "b=2\n"},
      {"a=1\nsslPrivateKeyPassword2=x\nssl PrivateKeyPassword=y\nx=sslPrivateKeyPassword=z\n",
       "a=1\nsslPrivateKeyPassword2=x\nssl PrivateKeyPassword=y\nx=sslPrivateKeyPassword=z\n"},
      // The lines as the reading takes them from a file of another encoding, kept as
      // UTF-8 (before, a UTF-16 file's key was never found: the password stayed in it).
      {utf16(u"a=1\r\nsslPrivateKeyPassword=pw\r\nb=\u00E9\r\n", true), "a=1\r\nb=\xC3\xA9\r\n"},
      {"\xEF\xBB\xBFsslPrivateKeyPassword=pw\nb=2\n", "b=2\n"},
      {"sslPrivateKeyPassword=pw\nb=caf\xE9\n", "b=caf\xC3\xA9\n"},
  };
  store().tpxFilePath();
  for (const Case& c : cases) {
    docs_.write("tpxfiles/k.tpx", c.text);
    ASSERT_TRUE(store().removeKeyFromTpxfile("k.tpx", "sslPrivateKeyPassword")) << c.text;
    EXPECT_EQ(test::readFile(docs_.file("tpxfiles/k.tpx")), c.kept) << c.text;
  }
}

// The rewrite that drops a key writes only what the store reads back, as every writer of
// configuration files does: a Windows-1252 file grows as UTF-8, and one past the store's
// limit would be refused at the next reading. It stays as it was, byte for byte, and why
// is told; a file within the limit is rewritten and reads back without the key.
TEST_F(FileStore, RemovingAKeyWritesOnlyWhatReadsBack) {
  const std::string big =
      "ConfigTitle=Caf\xE9\r\nsslPrivateKeyPassword=pw\r\nnote=" + std::string(6 << 20, '\x85') + "\r\n";
  store().tpxFilePath();
  docs_.write("tpxfiles/big.tpx", big);
  std::string why;
  EXPECT_FALSE(store().removeKeyFromTpxfile("big.tpx", "sslPrivateKeyPassword", &why));
  EXPECT_TRUE(test::readFile(docs_.file("tpxfiles/big.tpx")) == big) << "the file changed";
  EXPECT_EQ(why, "its file would be 18,874,394 bytes, more than the 16,777,216 bytes a configuration file may hold");

  const std::string small = "ConfigTitle=Caf\xE9\r\nsslPrivateKeyPassword=pw\r\nnote=\x85\r\n";
  docs_.write("tpxfiles/small.tpx", small);
  why.clear();
  EXPECT_TRUE(store().removeKeyFromTpxfile("small.tpx", "sslPrivateKeyPassword", &why)) << why;
  EXPECT_EQ(test::readFile(docs_.file("tpxfiles/small.tpx")), "ConfigTitle=Caf\xC3\xA9\r\nnote=\xE2\x80\xA6\r\n");
  const StringDict back = store().loadTpxfile("small.tpx");
  EXPECT_EQ(back.value("ConfigTitle"), "Caf\xC3\xA9");
  EXPECT_EQ(back.value("note"), "\xE2\x80\xA6");
  EXPECT_FALSE(back.has("sslPrivateKeyPassword"));
}

// What a configuration file cannot carry is taken out before the write and told by its
// key, each in words a person reads; the rest is written.
TEST_F(FileStore, WhatAFileCannotCarryIsTakenOutAndToldByItsKey) {
  StringDict d;
  d.set("ConfigTitle", "t");
  d.set("we\xC2\x85ird", "1");
  d.set("node", "a\xE2\x80\xA8" "b");
  d.set("two\nlines", "1");
  d.set("port", "23");
  d.set(std::string("nul\0key", 7), "1");
  d.set("user", std::string("a\0b", 3));
  d.set(" ", "x");
  const ToldList told = MorFileHandler::takeUnwritable(d);
  // Six taken out; the first five told, then how many more.
  EXPECT_EQ(told.count(), 6u);
  EXPECT_EQ(told.lines(), (std::vector<std::string>{
                      "the setting \"we\\u0085ird\": its name holds a line break, which a configuration file cannot carry",
                      "the setting \"node\": its value holds a line break, which a configuration file cannot carry",
                      "the setting \"two\\nlines\": its name holds a line break, which a configuration file cannot carry",
                      "the setting \"nul\\x00key\": its name holds a NUL byte, which a configuration file cannot carry",
                      "the setting \"user\": its value holds a NUL byte, which a configuration file cannot carry"}));
  EXPECT_EQ(MorFileHandler::unwritableEntry(" ", "x"),
            "the setting \" \": its name is empty, which a configuration file cannot carry");
  const std::string path = docs_.file("out.tpx");
  EXPECT_TRUE(store().writeDictionary(d, path));
  EXPECT_EQ(test::readFile(path), "ConfigTitle=t\nport=23\n");
  EXPECT_EQ(MorFileHandler::shownKey(std::string(100, 'k')), std::string(60, 'k') + "...");
  EXPECT_EQ(MorFileHandler::shownKey("a\x1B[2Jb\r"), "a\\x1B[2Jb\\r");
  EXPECT_EQ(MorFileHandler::shownKey("\xE2\x80\xA8k\xC3\xA9y\xE2\x80\xA9"), "\\u2028k\xC3\xA9y\\u2029");
  // Every control character, the C1 ones among them, and a byte that is not UTF-8.
  EXPECT_EQ(MorFileHandler::shownText("a\tb\x7F\xC2\x81\xC2\x9F\xC2\xA0\xFF"), "a\\x09b\\x7F\\u0081\\u009F\xC2\xA0\\xFF");
  // The format characters: a bidirectional override, an isolate, a zero-width space,
  // the byte-order mark and a tag; a character beyond them is shown as it stands.
  EXPECT_EQ(MorFileHandler::shownText("a\xE2\x80\xAE" "b\xE2\x81\xA6" "c\xE2\x80\x8B" "d\xEF\xBB\xBF" "e\xF3\xA0\x81\x81" "f\xF0\x9F\x98\x80"),
            "a\\u202Eb\\u2066c\\u200Bd\\uFEFFe\\U000E0041f\xF0\x9F\x98\x80");
}

// A save never drops an entry silently: what a configuration file cannot carry is left
// out of the configuration and of its file, and the listener is told which setting of
// which configuration, once (the configuration then holds what its file holds). A
// printer configuration is saved by the same rule.
TEST_F(FileStore, ASaveTellsWhichSettingItLeftOut) {
  std::vector<std::vector<std::string>> told;
  MorFileHandler::setNotKeptListener([&](const ToldList& lines) { told.push_back(lines.lines()); });
  StringDict d;
  d.set("ConfigTitle", "Caf\xC3\xA9\xE2\x80\xA6 Nord");
  d.set("note", "first\xE2\x80\xA8second");
  d.set("node", "h");
  d.set("user", std::string("a\0b", 3));
  ASSERT_TRUE(store().writeDictionary(d));
  const std::string title = "Left out of Caf\xC3\xA9\xE2\x80\xA6 Nord: ";
  EXPECT_EQ(told, (std::vector<std::vector<std::string>>{
                      {title + "the setting \"note\": its value holds a line break, which a configuration file cannot carry",
                       title + "the setting \"user\": its value holds a NUL byte, which a configuration file cannot carry"}}));
  EXPECT_FALSE(d.has("note"));
  EXPECT_FALSE(d.has("user"));
  EXPECT_EQ(test::readFile(store().tpxFilePath() + "/" + d.value("Filename")),
            "ConfigTitle=Caf\xC3\xA9\xE2\x80\xA6 Nord\nnode=h\nFilename=" + d.value("Filename") + "\n");
  ASSERT_TRUE(store().writeDictionary(d));
  EXPECT_EQ(told.size(), 1u) << "told once";

  // A title that cannot be kept is named as a message shows it, never with its control
  // characters as they stand.
  StringDict titled;
  titled.set("ConfigTitle", "A\xC2\x85" "B");
  titled.set("Filename", "p.bvprinter");
  ASSERT_TRUE(MorFileHandler::saveDictionary(titled, store().printerFilePath() + "/p.bvprinter"));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], std::vector<std::string>{"Left out of A\\u0085B: the setting \"ConfigTitle\": its value holds a "
                                              "line break, which a configuration file cannot carry"});
  MorFileHandler::setNotKeptListener(nullptr);
}

// No entry of a configuration holds a NUL: the session reads keys and values as C
// strings, so a NUL inside braces hid an entry from one reader and ran the brace on into
// the next entry for the other ("name={<NUL>}" and "what}<NUL>=x" read as name=what).
// Every reading of a .tpx leaves such a line out and tells it to the caller who asks
// (the trace to the others); the other lines are read as they stand. So does it a line
// whose key is empty.
TEST_F(FileStore, AnEntryHoldingANulIsLeftOutAndToldOnEveryReading) {
  store().tpxFilePath();
  const std::string nul(1, '\0');
  struct Case {
    std::string line;
    std::vector<std::string> told;
  } const cases[] = {
      {"autologinMacroHash={" + nul + "}\nlogin.bvmacro}" + nul + "=x",
       {"the setting \"autologinMacroHash\": its value holds a NUL byte, which a configuration file cannot carry",
        "the setting \"login.bvmacro}\\x00\": its name holds a NUL byte, which a configuration file cannot carry"}},
      {" usePub" + nul + "x =1", {"the setting \" usePub\\x00x \": its name holds a NUL byte, which a configuration "
                                 "file cannot carry"}},
      {"wru=" + nul, {"the setting \"wru\": its value holds a NUL byte, which a configuration file cannot carry"}},
      // A key that is empty by the key rule names no setting: no save could keep it and
      // no row of the editor shows it (before, every save of the editor was refused).
      {"=x", {"the setting \"\": its name is empty, which a configuration file cannot carry"}},
      {" \t=x", {"the setting \" \\x09\": its name is empty, which a configuration file cannot carry"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = "ConfigTitle=t\nnode=h\n" + c.line + "\nport=23\n";
    const std::string path = docs_.write("tpxfiles/nul.tpx", text);
    ToldList told;
    std::optional<StringDict> read = MorFileHandler::tryLoadFile(path, nullptr, &told);
    ASSERT_TRUE(read);
    EXPECT_EQ(told, c.told);
    // The list's reading leaves out the same.
    for (const StringDict& d : {*read, store().loadTpxfile("nul.tpx")}) {
      std::string entries;
      for (const auto& [key, value] : d.entries()) entries += key + "=" + value + ";";
      EXPECT_EQ(entries, "ConfigTitle=t;node=h;port=23;Filename=nul.tpx;");
    }
  }
  // A file written on Windows is read by the same rule: its text as Windows-1252, its
  // NUL entry left out and told.
  ToldList told;
  const std::optional<StringDict> windows = MorFileHandler::tryLoadFile(
      docs_.write("tpxfiles/nul.tpx", "ConfigTitle=Caf\xE9\x85\nwru=" + nul + "\nport=23\n"), nullptr, &told);
  ASSERT_TRUE(windows);
  EXPECT_EQ(told, std::vector<std::string>{
                      "the setting \"wru\": its value holds a NUL byte, which a configuration file cannot carry"});
  EXPECT_EQ(windows->value("ConfigTitle"), "Caf\xC3\xA9\xE2\x80\xA6");
  EXPECT_FALSE(windows->has("wru"));
}

TEST_F(FileStore, FilesOverTheSizeLimitAreRefusedWithAReason) {
  std::string line = "key=" + std::string(1019, 'v') + "\n";  // 1 KiB
  std::string big;
  for (int64_t i = 0; i <= MorFileHandler::kMaxFileSize / 1024; ++i) big += line;
  std::string path = docs_.write("big.tpx", big);
  std::string error;
  EXPECT_FALSE(MorFileHandler::tryLoadFile(path, &error));
  EXPECT_NE(error.find("larger than the limit"), std::string::npos) << error;
  EXPECT_NE(error.find("big.tpx"), std::string::npos) << error;
  EXPECT_TRUE(MorFileHandler::loadFile(path).empty());
  // A directory is no configuration either; a file at the limit loads.
  EXPECT_FALSE(MorFileHandler::tryLoadFile(docs_.path()));
  big.resize(static_cast<size_t>(MorFileHandler::kMaxFileSize));
  EXPECT_TRUE(MorFileHandler::tryLoadFile(docs_.write("limit.tpx", big)));
}

// A file that begins with a byte-order mark is read by it: UTF-16 (as a Windows editor
// saves "Unicode" text) as its characters, never as Windows-1252 (before, every line held
// NUL bytes: the configuration came in empty, named after its file, every line told as
// left out); the UTF-8 mark is no part of the first key. What cannot be a character (a
// surrogate without its pair, a last odd byte) is U+FFFD, and a NUL character is a NUL:
// its entry left out and told. What was read is written as UTF-8 and read back the same.
TEST_F(FileStore, FilesAreReadByTheirByteOrderMark) {
  const std::u16string text = u"ConfigTitle=Caf\u00E9 \U0001F69A\r\nnode=h\r\n";
  std::u16string lone = u"ConfigTitle=a_b\nnode=h\n";
  lone[13] = 0xD800;
  std::u16string nul = u"ConfigTitle=t\nus_er=1\nnode=h\n";
  nul[16] = 0;
  const std::string cafe = "Caf\xC3\xA9 \xF0\x9F\x9A\x9A";
  struct Case {
    const char* what;
    std::string bytes;
    std::string title;
    std::string node = "h";
    std::vector<std::string> told = {};
  } const cases[] = {
      {"UTF-16 little-endian", utf16(text, true), cafe},
      {"UTF-16 big-endian", utf16(text, false), cafe},
      {"a surrogate without its pair", utf16(lone, true), "a\xEF\xBF\xBD" "b"},
      {"a last odd byte", utf16(u"ConfigTitle=t\nnode=h", false) + "\x01", "t", "h\xEF\xBF\xBD"},
      {"a NUL character", utf16(nul, false), "t", "h",
       {"the setting \"us\\x00er\": its name holds a NUL byte, which a configuration file cannot carry"}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" "ConfigTitle=Caf\xC3\xA9\nnode=h\n", "Caf\xC3\xA9"},
      {"Windows-1252 after the UTF-8 mark", "\xEF\xBB\xBF" "ConfigTitle=Caf\xE9\nnode=h\n", "Caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToldList told;
    std::optional<StringDict> d = MorFileHandler::tryLoadFile(docs_.write("marked.tpx", c.bytes), nullptr, &told);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value("ConfigTitle"), c.title);
    EXPECT_EQ(d->value("node"), c.node);
    EXPECT_EQ(d->entries().front().first, "ConfigTitle") << "the mark is no part of the first key";
    EXPECT_EQ(d->size(), 3u) << "the title, the host and Filename";
    EXPECT_EQ(told, c.told);
    const std::string path = docs_.file("back.tpx");
    ASSERT_TRUE(store().writeDictionary(*d, path));
    EXPECT_EQ(test::readFile(path), "ConfigTitle=" + c.title + "\nnode=" + c.node + "\nFilename=marked.tpx\n");
  }
}

// A configuration is written only as the store reads it back: a file larger than the
// reading's limit (a Windows-1252 text of 6 MB is 18 MB as UTF-8) is not written at all,
// and neither is one that reads back as other settings (a value that is not UTF-8 makes
// the whole file Windows-1252); the file that stood there stays as it was, no temporary
// file is left, and the reason is said. Before, the 18 MB file was written and the
// configuration vanished from the list at the next reading.
TEST_F(FileStore, AFileThatWouldNotReadBackIsNeverWritten) {
  namespace fs = std::filesystem;
  const std::string folder = store().tpxFilePath();
  const std::string path = docs_.write("tpxfiles/big.tpx", "ConfigTitle=Big\nnode=before\n");
  const std::string grown(6'000'000, '\x80');  // the euro sign: three bytes of UTF-8 each
  std::optional<StringDict> big = MorFileHandler::tryLoadFile(
      docs_.write("grows.tpx", "ConfigTitle=Big\nnode=after\nnote=" + grown + "\n"));
  ASSERT_TRUE(big) << "6 MB is read";
  StringDict notUtf8;
  notUtf8.set("ConfigTitle", "Caf\xC3\xA9");
  notUtf8.set("note", "\xE9");
  const std::string tooLarge =
      "its file would be 18,000,052 bytes, more than the 16,777,216 bytes a configuration file may hold";
  struct Case {
    const char* what;
    const StringDict& d;
    std::string why;
  } const cases[] = {
      {"grown past the limit", *big, tooLarge},
      {"not UTF-8", notUtf8, "the setting \"ConfigTitle\" does not read back as it was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_FALSE(MorFileHandler::writeDictionary(c.d, path, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(test::readFile(path), "ConfigTitle=Big\nnode=before\n");
    EXPECT_EQ(store().tpxFiles(), (std::vector<std::string>{"Shipped.tpx", "big.tpx"})) << "no temporary file is left";
  }
  EXPECT_EQ(MorFileHandler::tooLargeToStore(*big), tooLarge) << "asked before anything is written";
  EXPECT_EQ(MorFileHandler::tooLargeToStore(notUtf8), std::nullopt);

  // The limit is the reading's: a file of exactly that size is written and read back.
  StringDict limit;
  limit.set("ConfigTitle", "t");
  limit.set("v", std::string(static_cast<size_t>(MorFileHandler::kMaxFileSize) - 17, 'x'));
  EXPECT_EQ(MorFileHandler::tooLargeToStore(limit), std::nullopt);
  ASSERT_TRUE(MorFileHandler::writeDictionary(limit, path));
  EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(MorFileHandler::kMaxFileSize));
  EXPECT_EQ(store().loadTpxfile("big.tpx").value("v").size(), limit.value("v").size());
  limit.set("v", limit.value("v") + "x");
  EXPECT_FALSE(MorFileHandler::writeDictionary(limit, path));

  // A first key that begins with the UTF-8 byte-order mark keeps it: the file begins with
  // one more, which the reading drops.
  StringDict marked;
  marked.set("\xEF\xBB\xBFmark", "1");
  marked.set("node", "h");
  ASSERT_TRUE(MorFileHandler::writeDictionary(marked, path));
  EXPECT_EQ(store().loadTpxfile("big.tpx").entries().front(), StringDict::Entry("\xEF\xBB\xBFmark", "1"));
}

TEST_F(FileStore, WrittenFilesAreReadableByTheOwnerOnly) {
  namespace fs = std::filesystem;
  StringDict d;
  d.set("node", "h");
  std::string fresh = docs_.file("new.tpx");
  std::string old = docs_.write("old.tpx", "node=x\n");
  fs::permissions(old, fs::perms(0644));
  for (const std::string& path : {fresh, old}) {
    ASSERT_TRUE(store().writeDictionary(d, path));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600)) << path;
    EXPECT_EQ(test::readFile(path), "node=h\n");
  }
}

TEST_F(FileStore, ValuesCanNeverAddKeys) {
  StringDict d;
  d.set("ConfigTitle", "t");
  d.set("node", "host\ncommtype=5");
  d.set("bad=key", "v");
  d.set("sep", std::string("a\xE2\x80\xA8" "b"));
  d.set("", "x");  // written "=x", it would be read as a setting without a name
  d.set("port", "23");
  std::string path = docs_.file("out.tpx");
  EXPECT_FALSE(store().writeDictionary(d, path));
  EXPECT_EQ("ConfigTitle=t\nport=23\n", test::readFile(path));
}

TEST_F(FileStore, ConfigurationsGetUniqueNamesAndKeepThem) {
  StringDict a, b;
  a.set("ConfigTitle", "Same");
  b.set("ConfigTitle", "Same");
  ASSERT_TRUE(store().writeDictionary(a));
  ASSERT_TRUE(store().writeDictionary(b));
  std::string nameA = a.value("Filename");
  EXPECT_NE(nameA, b.value("Filename"));  // same title, same second
  EXPECT_EQ(36u, nameA.size());
  EXPECT_EQ(".tpx", nameA.substr(32));
  a.set("node", "changed");
  ASSERT_TRUE(store().writeDictionary(a));
  EXPECT_EQ(nameA, a.value("Filename"));
  EXPECT_EQ(3u, store().tpxFiles().size());  // the two and the shipped one

  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) names.insert(MorFileHandler::createFilenameFromName("", ""));
  EXPECT_EQ(1000u, names.size());
}

// Programs on one documents folder make new configurations at the same moment (each a
// process of its own, started together): every configuration is in a file of its own,
// which holds it, and no file is written over. A first file takes its name by being placed
// under it, never by a rename over what stands there.
TEST_F(FileStore, ConfigurationsMadeAtOnceByProgramsOnOneFolderAreEachInAFileOfTheirOwn) {
  constexpr int kPrograms = 4, kEach = 40;
  store().tpxFilePath();
  EXPECT_TRUE(test::allExitedCleanly(test::runAtOnce(kPrograms, [&](int p) {
    for (int i = 0; i < kEach; ++i) {
      StringDict d;
      d.set("ConfigTitle", "Program " + std::to_string(p) + " copy " + std::to_string(i));
      if (!store().writeDictionary(d)) return 1;
    }
    return 0;
  })));
  std::set<std::string> titles;
  for (const std::string& name : store().tpxFiles()) {
    if (name == "Shipped.tpx") continue;
    const StringDict d = store().loadTpxfile(name);
    EXPECT_TRUE(titles.insert(d.value("ConfigTitle")).second) << d.value("ConfigTitle") << " twice";
  }
  EXPECT_EQ(titles.size(), size_t{kPrograms * kEach});
}

TEST_F(FileStore, NamesFromConfigurationsStayInTheirDirectory) {
  docs_.write("secret.txt", "x=1\n");
  EXPECT_TRUE(store().loadTpxfile("../secret.txt").empty());
  EXPECT_TRUE(store().loadPrinterFile("/etc/passwd").empty());
  StringDict d;
  d.set("Filename", "../escaped.tpx");
  EXPECT_FALSE(store().writeDictionary(d));
  EXPECT_FALSE(std::filesystem::exists(docs_.file("escaped.tpx")));
}

TEST_F(FileStore, DebugLogIsCutToItsLastBytes) {
  std::string log = store().debugLogFilePath();
  std::string text;
  for (int i = 0; text.size() < 1500000; ++i) text += "line " + std::to_string(i) + "\n";
  text.resize(1500000);
  docs_.write("debug/debug.log", text);
  store().truncateDebugLog();
  std::string cut = test::readFile(log);
  ASSERT_EQ(524288u, cut.size());
  EXPECT_EQ(text.substr(text.size() - 524288), cut);
  EXPECT_FALSE(std::filesystem::exists(store().debugLogPath() + "/tmp.log"));
  EXPECT_EQ(1048576, defaults_.integerForKey(UserDefaults::prefixed("maxDebugLogSize")));

  docs_.write("debug/debug.log", std::string(1048576, 'x'));
  store().truncateDebugLog();
  EXPECT_EQ(1048576, MorFileHandler::fileSize(log));

  // The trace facility writes on into the cut log.
  docs_.write("debug/debug.log", std::string(2000, 'y'));
  TE_Trace_SetOutputFile(log.c_str());
  TE_Trace_SetMask(kTraceErrors);
  TE_Trace_SetRoute(kRouteLogFile);
  TE_Trace(kTraceErrors, "before\n");
  store().truncateDebugLogTo(100, 1000);
  TE_Trace(kTraceErrors, "after\n");
  TE_Trace_SetRoute(0);
  EXPECT_EQ(std::string(93, 'y') + "before\nafter\n", test::readFile(log));
}

// The log is the program's own: a symbolic link planted at its place is never read
// through (to be shown or mailed as the log), cut or written.
TEST_F(FileStore, DebugLogIsNeverReachedThroughALink) {
  std::string log = store().debugLogFilePath();
  std::string target = docs_.write("elsewhere.txt", std::string(2000000, 's'));
  std::filesystem::create_symlink(target, log);
  EXPECT_EQ(store().debugLogData(), "");
  store().truncateDebugLogTo(100, 1000);
  EXPECT_EQ(MorFileHandler::fileSize(target), 2000000);
  EXPECT_FALSE(std::filesystem::exists(store().debugLogPath() + "/tmp.log"));

  // The cut log is made afresh, private.
  std::filesystem::remove(log);
  docs_.write("debug/debug.log", std::string(2000, 'y'));
  std::filesystem::permissions(log, std::filesystem::perms(0644));
  store().truncateDebugLogTo(100, 1000);
  EXPECT_EQ(test::readFile(log), std::string(100, 'y'));
  EXPECT_EQ(std::filesystem::status(log).permissions(), std::filesystem::perms(0600));
}

// The documents' folders are private: made 0700, and made 0700 again when others were
// let in.
TEST_F(FileStore, FoldersArePrivate) {
  namespace fs = std::filesystem;
  fs::create_directories(docs_.file("macros"));
  fs::permissions(docs_.file("macros"), fs::perms(0777));
  for (const std::string& folder : {store().tpxFilePath(), store().debugLogPath(), store().macroFilePath(),
                                    store().printerFilePath(), store().certFilePath()})
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700)) << folder;
}

// What is not a regular file is refused at once with a reason (a FIFO would hold up the
// start for ever), and left out of the configurations.
TEST_F(FileStore, ConfigurationsThatAreNoFilesAreRefusedAtOnce) {
  std::string fifo = store().tpxFilePath() + "/fifo.tpx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), store().tpxFilePath()}) {
    std::string error;
    EXPECT_FALSE(MorFileHandler::tryLoadFile(path, &error)) << path;
    EXPECT_NE(error.find(path + " is a"), std::string::npos) << error;
    EXPECT_NE(error.find(", not a file"), std::string::npos) << error;
  }
  EXPECT_TRUE(store().loadTpxfile("fifo.tpx").empty());
}

TEST(Hash, Md5Digests) {
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", hashString(""));
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hashString("abc"));
  EXPECT_EQ(hashString("abc"), hashString(std::string("abc\0def", 7)));  // up to the first NUL
}

}  // namespace
}  // namespace bv
