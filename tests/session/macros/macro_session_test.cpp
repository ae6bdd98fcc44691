// The recorder and player in a session whose host is a scripted connection: what a
// recording writes, what playing sends and when, IBM screen waits with a stand-in
// engine, the file operations, and auto-login names that must not play.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/dialog/dialog.h"
#include "session/macros/macro_state.h"
#include "session/macros/macros.h"
#include "session/macros/macro_fixture.h"
#include "session/macros/read_file.h"
#include "session/runtime/runtime_fixture.h"
#include "lib/ite/te3270/te3270_codes.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/te.h"
#include "lib/tedebug/trace.h"
#include "platform/secrets/memory_secret_store.h"

namespace bv::test {
namespace {

TEST_F(MacroTest, RecordingALoginWritesPromptsAndTyping) {
  FakeConnection* c = connectFake();
  const char* made = app_macro_begin_recording(app, nullptr, nullptr, "1");
  ASSERT_NE(made, nullptr);
  std::string path = made;
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(app_get_macro_directory()));
  std::string name = std::filesystem::path(path).filename();
  EXPECT_EQ(name.size(), 32u + strlen(kMacroExtension)) << name;
  host(c, "login: ");
  for (char k : std::string("bob")) {
    type(std::string(1, k));
    host(c, std::string(1, k));  // the echo
  }
  type("\r");
  host(c, "\r\n");
  host(c, "Password: ");
  type("x");
  app_macro_stop_recording(app);
  EXPECT_FALSE(app->macroRecording);
  EXPECT_EQ(readFile(path), "T New Macro\nE 1\nw login: \nt bob^M\nw ord: \nt x\n\n");
}

// Typing echoed by the host for a long time keeps the recorder's memory bounded and
// loses no typed byte.
TEST_F(MacroTest, LongEchoedTypingIsBoundedAndComplete) {
  FakeConnection* c = connectFake();
  std::string path = app_macro_begin_recording(app, "Long", nullptr, "1");
  host(c, "$ ");
  std::string typed;
  for (int i = 0; i < 200; ++i) {
    std::string piece;
    for (int k = 0; k < 500; ++k) piece += static_cast<char>('a' + (i * 7 + k) % 26);
    type(piece);
    host(c, piece);  // the echo
    typed += piece;
    ASSERT_LE(app->macroState->sent.size(), 64u * 1024) << i;
  }
  app_macro_stop_recording(app);
  std::string replayed;
  std::istringstream lines(readFile(path));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("t ", 0) == 0) replayed += line.substr(2);
  EXPECT_EQ(replayed, typed);
}

// A key is recorded as what it sends: a key the user's key map expands is recorded as its
// expansion, and a key typed while the connection is down, which sends nothing, is not
// recorded at all.
TEST_F(MacroTest, KeysAreRecordedAsWhatTheySend) {
  FakeConnection* c = connectFake();
  std::vector<uint16_t*> keymap(kTcsLast + 1, nullptr);
  std::vector<uint16_t> expansion = {'x', 'y', 0};
  int code = app->te->unitcs['a'];
  ASSERT_GT(code, 0);
  keymap[code] = expansion.data();
  app->te->keymap = keymap.data();
  std::string path = app_macro_begin_recording(app, "Keys", nullptr, "1");
  host(c, "$ ");
  c->sent.clear();
  type("a");
  EXPECT_EQ(c->sent, "xy");
  type("b\r");
  c->connected = false;
  type("lost");
  app->te->keymap = nullptr;
  app_macro_stop_recording(app);
  EXPECT_EQ(readFile(path), "T Keys\nE 1\nw \\x24 \nt xyb^M\n\n");
}

TEST_F(MacroTest, PasswordAndSecureStepsKeepTheirValuesOutOfTheFile) {
  configure("bob", "pw-Secret1");
  FakeConnection* c = connectFake();
  std::string path = app_macro_begin_recording(app, "Secrets", "host.example", "1");
  host(c, "Password: ");
  c->sent.clear();
  app_macro_add_password(app);
  EXPECT_EQ(c->sent, "pw-Secret1\r");
  host(c, "pw-Secret1");  // a host that echoes the password anyway
  host(c, "\r\nPIN: ");
  c->sent.clear();
  app_macro_add_secure(app, "4711-pin");
  EXPECT_EQ(c->sent, "4711-pin");
  host(c, "\r\nWelcome\r\n$ ");
  type("ls\r");
  app_macro_stop_recording(app);
  std::string file = readFile(path);
  EXPECT_EQ(file.find("pw-Secret1"), std::string::npos) << file;
  EXPECT_EQ(file.find("4711"), std::string::npos) << file;
  std::istringstream lines(file);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  ASSERT_EQ(got.size(), 10u) << file;
  EXPECT_EQ(got[0], "T Secrets");
  EXPECT_EQ(got[1], "H host.example");
  EXPECT_EQ(got[2], "E 1");
  EXPECT_EQ(got[3], "w ord: ");
  EXPECT_EQ(got[4], "p");
  EXPECT_EQ(got[5], "w ^M^JPIN: ") << "nine bytes or fewer: whole";
  ASSERT_EQ(got[6].substr(0, 2), "s ");
  std::string account = got[6].substr(2);
  EXPECT_EQ(secretStore().get(kSecretServiceMacro, account), "4711-pin");
  EXPECT_EQ(got[7], "w e^M^J\\x24 ") << "shortest unique end of the welcome text";
  EXPECT_EQ(got[8], "t ls^M");
  EXPECT_EQ(got[9], "");

  // Deleting the macro takes its secure text along.
  app_macro_delete(app, path.c_str());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(secretStore().contains(kSecretServiceMacro, account));
}

// While the host echoes typing, a line of text it does not echo is a password at a
// prompt that does not echo: it is kept in the secret store as a secure-text step, never
// in the file; echoed text and line ends stay "t" lines, and the macro plays back the
// same keys.
TEST_F(MacroTest, TypedTextTheHostDoesNotEchoIsKeptInTheSecretStore) {
  FakeConnection* c = connectFake();
  c->echoes = true;
  std::string path = app_macro_begin_recording(app, "Typed", nullptr, "1");
  host(c, "login: ");
  type("bob");
  host(c, "bob");
  type("\r");
  host(c, "\r\n");
  host(c, "Password: ");
  type("hunter2\r");
  host(c, "\r\n");  // no echo: the host only ends the line
  host(c, "Welcome\r\n$ ");
  type("ls\r");
  host(c, "ls\r\nfile\r\n$ ");
  type("\x1b[A");  // an arrow, which the host answers rather than echoes
  host(c, "\x1b[2Kls");
  app_macro_stop_recording(app);
  std::string file = readFile(path);
  EXPECT_EQ(file.find("hunter2"), std::string::npos) << file;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(file, m, std::regex("T Typed\nE 1\nw login: \nt bob\\^M\nw ord: \ns ([0-9a-f]{32})\n"
                                                   "t \\^M\nw e\\^M\\^J\\\\x24 \nt ls\\^M\nw file\\^M\\^J\\\\x24 \n"
                                                   "t \\^\\[\\[A\n\n")))
      << file;
  EXPECT_EQ(secretStore().get(kSecretServiceMacro, m[1]), "hunter2");

  c->sent.clear();
  app_macro_playback(app, path.c_str());
  host(c, "login: ");
  host(c, "Password: ");
  host(c, "\r\nWelcome\r\n$ ");
  host(c, "ls\r\nfile\r\n$ ");
  EXPECT_EQ(c->sent, "bob\rhunter2\rls\r\x1b[A");
}

// The same typing against a host that does not echo (the terminal echoes locally) is
// recorded as typed: nothing tells a secret there.
TEST_F(MacroTest, TypingIsRecordedAsTypedWhenTheHostDoesNotEcho) {
  FakeConnection* c = connectFake();
  std::string path = app_macro_begin_recording(app, "Local", nullptr, "1");
  host(c, "Name: ");
  type("bob\r");
  host(c, "\r\n> ");
  app_macro_stop_recording(app);
  EXPECT_EQ(readFile(path), "T Local\nE 1\nw Name: \nt bob^M\n\n");
}

// A caret the host prints is recorded as a caret, not as the control it would read as:
// played back, the wait ends on the host's caret text and a carriage return does not end it.
TEST_F(MacroTest, AHostCaretIsRecordedAndWaitedForAsACaret) {
  FakeConnection* c = connectFake();
  std::string path = app_macro_begin_recording(app, "Caret", nullptr, "1");
  host(c, "Type ^M: ");
  type("x\r");
  app_macro_stop_recording(app);
  EXPECT_EQ(readFile(path), "T Caret\nE 1\nw Type \\x5eM: \nt x^M\n\n");
  c->sent.clear();
  app_macro_playback(app, path.c_str());
  host(c, "Type \r: ");
  EXPECT_EQ(c->sent, "") << "a carriage return is not the caret the host printed";
  host(c, "Type ^M: ");
  EXPECT_EQ(c->sent, "x\r");
}

// Macro files are private: the recorder makes them 0600 in a 0700 folder, whatever the
// umask, and a folder others may use is made private again.
TEST_F(MacroTest, MacroFilesArePrivate) {
  std::string folder = app_get_macro_directory();
  chmod(folder.c_str(), 0777);
  mode_t old = umask(0);
  std::string path = app_macro_begin_recording(app, "Private", nullptr, "1");
  umask(old);
  app_macro_stop_recording(app);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(app_get_macro_directory().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(app_macro_set_info_for_file(app, "Renamed", nullptr, nullptr, path.c_str()));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the rewrite keeps it private";
}

TEST_F(MacroTest, SecretsNeverReachTheTrace) {
  std::string log = app_get_macro_directory() + "/../trace.log";
  TE_Trace_SetOutputFile(log.c_str());
  int32_t route = TE_Trace_SetRoute(kRouteLogFile);
  uint32_t mask = TE_Trace_SetMask(0xFFFFFFFF);
  configure("bob", "pw-Secret1");
  FakeConnection* c = connectFake();
  c->echoes = true;
  std::string path = app_macro_begin_recording(app, "Traced", nullptr, "1");
  host(c, "Password: ");
  app_macro_add_password(app);
  host(c, "pw-Secret1\r\nPIN: ");  // a host that echoes the password anyway
  app_macro_add_secure(app, "4711-pin");
  host(c, "4711-pin");
  host(c, "\r\nCode: ");
  type("typed-code\r");  // a prompt that does not echo
  host(c, "\r\n$ ");
  app_macro_stop_recording(app);
  app_macro_playback(app, path.c_str());
  host(c, "Password: ");
  host(c, "pw-Secret1\r\nPIN: ");
  host(c, "4711-pin\r\nCode: ");
  TE_Trace(kTraceErrors, "end of the traced session\n");
  TE_Trace_SetMask(mask);
  TE_Trace_SetRoute(route);
  EXPECT_EQ(c->sent, "pw-Secret1\r4711-pintyped-code\rpw-Secret1\r4711-pintyped-code\r") << "recorded, then played";
  std::string trace = readFile(log);
  EXPECT_NE(trace.find("end of the traced session"), std::string::npos);
  EXPECT_NE(trace.find("the host's echo of a secret, not shown"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("pw-Secret1"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("4711"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("typed-code"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("_app_onkey: 0x74"), std::string::npos) << "the keys of the typed code: " << trace;
}

TEST_F(MacroTest, PlayingACharacterMacroAnswersPromptsInOrder) {
  configure("bob", "pw-Secret1");
  std::string account = secretStore().storeUnique(kSecretServiceMacro, "secureText", "4711-pin");
  writeMacro("login.bvmacro",
             "T Login\nE 1\nw ogin: \nu\nw word: \np\nw PIN: \ns " + account + "\nw \\x24 \nt echo hi^M\n\n");
  FakeConnection* c = connectFake();
  app_macro_playback(app, "login.bvmacro");
  EXPECT_TRUE(app->macroPlaying);
  EXPECT_EQ(c->sent, "") << "nothing goes out before the first prompt, the secure text least of all";
  host(c, "Debian\r\nlogin: ");
  EXPECT_EQ(c->sent, "bob\r");
  host(c, "\r\nPassword: ");
  EXPECT_EQ(c->sent, "bob\rpw-Secret1\r");
  host(c, "\r\nPI");
  EXPECT_EQ(c->sent, "bob\rpw-Secret1\r") << "half a prompt is not the prompt";
  host(c, "N: ");
  EXPECT_EQ(c->sent, "bob\rpw-Secret1\r4711-pin");
  host(c, "\r\n$ ");
  EXPECT_EQ(c->sent, "bob\rpw-Secret1\r4711-pinecho hi\r");
  EXPECT_FALSE(app->macroPlaying) << "the script ended with the macro";
  EXPECT_NE(app_screen_text(app).find("Password:"), std::string::npos) << "host text still reaches the screen";
}

// A stopped macro's script is over: neither the host's next prompt nor another macro
// that keeps playback on (a screen wait in a character session) brings it back.
TEST_F(MacroTest, StoppedCharacterMacroSendsNothingMore) {
  configure("bob", "pw-Secret1");
  writeMacro("login.bvmacro", "T Login\nE 1\nw word: \np\nt after^M\n");
  writeMacro("waits.bvmacro", "T Waits\nh 0123456789abcdef0123456789abcdef\n");
  FakeConnection* c = connectFake();
  app_macro_playback(app, "login.bvmacro");
  ASSERT_TRUE(app->macroPlaying);
  app_macro_stop_playback(app);
  EXPECT_FALSE(dialogOf(app).timer) << "the script's timer ends with it";
  app_macro_playback(app, "waits.bvmacro");
  ASSERT_TRUE(app->macroPlaying);
  host(c, "Password: ");
  EXPECT_EQ(c->sent, "");
  EXPECT_NE(app_screen_text(app).find("Password:"), std::string::npos);
}

// The connection a macro answers ends: so does the macro. Its secure text never goes to
// whatever host the session connects to next, even one that shows the same prompt.
TEST_F(MacroTest, DisconnectEndsTheMacro) {
  configure("bob", "pw-Secret1");
  std::string account = secretStore().storeUnique(kSecretServiceMacro, "secureText", "4711-pin");
  writeMacro("pin.bvmacro", "T Pin\nE 1\nw PIN: \ns " + account + "\nt after^M\n");
  connectFake();
  app_macro_playback(app, "pin.bvmacro");
  ASSERT_TRUE(app->macroPlaying);
  app_disconnect_ex(app, 0, false, false);
  EXPECT_FALSE(app->macroPlaying);
  EXPECT_FALSE(dialogOf(app).timer);
  FakeConnection* next = connectFake();
  host(next, "PIN: ");
  EXPECT_EQ(next->sent, "");
}

TEST_F(MacroTest, AutoLoginPlaysOnlyAFileOfTheMacrosDirectory) {
  writeMacro("auto.bvmacro", "T Auto\nE 1\nt hello^M\n");
  std::string outside = ::testing::TempDir() + "/outside.bvmacro";
  std::ofstream(outside) << "T Outside\nE 1\nt outside^M\n";
  struct Case {
    std::string reference;
    std::string sent;
  } cases[] = {
      {"auto.bvmacro", "hello\r"},
      {"auto", "hello\r"},
      {outside, ""},
      {"../macros/auto.bvmacro", ""},
      {"E 1\nt typed-as-text^M", ""},
      {"", ""},
  };
  for (const Case& k : cases) {
    std::string hash = k.reference;
    FakeConnection* c = connectFake({{"autologin", "1"}, {"autologinMacroHash", hash.c_str()}});
    host(c, "x");
    EXPECT_EQ(c->sent, k.sent) << k.reference;
    EXPECT_FALSE(app->autologin);
    app_macro_stop_playback(app);
    app_disconnect_ex(app, 0, false, false);
  }
}

TEST_F(MacroTest, MacroTextPlaysWhenTheNameIsNoFile) {
  FakeConnection* c = connectFake();
  app_macro_playback(app, "E 1\nt typed^M");
  EXPECT_EQ(c->sent, "typed\r");
  app_macro_playback(app, "");
  EXPECT_FALSE(app->macroPlaying);
}

// An IBM engine whose screen hash the test sets; it records keys and cursor moves.
class HashIbm : public IbmEngine {
 public:
  void gotData(const uint8_t*, int, bool) override {}
  void processKey(int code) override { keys.push_back(code); }
  std::string terminalTypeName() override { return "IBM-3278-2"; }
  std::string screenHash() override { return hash; }
  void moveCursor(int column, int row) override { moves.emplace_back(column, row); }
  bool cursorInHiddenField() override { return hidden; }
  bool hidden = false;  // the cursor stands in a non-display field
  std::string hash;
  std::vector<int> keys;
  std::vector<std::pair<int, int>> moves;
};

class MacroIbmTest : public MacroTest {
 protected:
  // A 3270 session (emulate 24), or 5250 (emulate 22), on the test engine.
  FakeConnection* connectIbm(std::initializer_list<std::pair<const char*, const char*>> entries = {{"emulate", "24"}}) {
    FakeConnection* c = connectFake(entries);
    auto engine = std::make_unique<HashIbm>();
    e = engine.get();
    e->unitcs = static_cast<uint16_t*>(calloc(65536, sizeof(uint16_t)));
    (app->mode == 2 ? app->ibm5250 : app->ibm3270) = std::move(engine);
    app->ibm = e;
    return c;
  }
  // One host record: the screen changes, then the end of record.
  void screen(FakeConnection* c, const std::string& hash) {
    e->hash = hash;
    host(c, std::string("data\xFF\xEF", 6));
  }
  HashIbm* e = nullptr;
};

TEST_F(MacroIbmTest, RecordingMarksEachScreenBeforeItsFirstAction) {
  FakeConnection* c = connectIbm();
  e->hash = std::string(32, 'a');
  std::string path = app_macro_begin_recording(app, "Two screens", nullptr, "0");
  ASSERT_EQ(app->mode, 1) << "a 3270 session";
  type("AB");
  app_mouse_press(app, -1, 5, 3);
  screen(c, std::string(32, 'b'));
  screen(c, std::string(32, 'c'));  // two records before the next action: one mark
  app_onkey(app, 13);
  app_macro_stop_recording(app);
  EXPECT_EQ(readFile(path), "T Two screens\nE 0\nh " + std::string(32, 'a') + "\nk 65 (A)\nk 66 (B)\nc 5 3\nh " +
                                std::string(32, 'c') + "\nk 13 (?)\n\n");
}

TEST_F(MacroIbmTest, In5250TheScreenShownAtTheStartGetsNoMark) {
  FakeConnection* c = connectIbm({{"emulate", "22"}});
  ASSERT_EQ(app->mode, 2);
  e->hash = std::string(32, 'a');
  std::string path = app_macro_begin_recording(app, "5250", nullptr, "0");
  type("A");
  screen(c, std::string(32, 'b'));
  type("B");
  app_macro_stop_recording(app);
  EXPECT_EQ(readFile(path), "T 5250\nE 0\nk 65 (A)\nh " + std::string(32, 'b') + "\nk 66 (B)\n\n");
}

// The engines count rows from the top; a 5250 macro file keeps a cursor move with its
// row counted from the bottom line, as files always have.
TEST_F(MacroIbmTest, In5250ACursorMoveKeepsItsRowFromTheBottomInTheFile) {
  connectIbm({{"emulate", "22"}});
  ASSERT_EQ(app->mode, 2);
  ASSERT_EQ(e->screenRows(), 24);
  e->hash = std::string(32, 'a');
  std::string path = app_macro_begin_recording(app, "5250 move", nullptr, "0");
  app_mouse_press(app, -1, 5, 3);
  app_macro_stop_recording(app);
  EXPECT_EQ(e->moves, (std::vector<std::pair<int, int>>{{5, 20}}));
  EXPECT_EQ(readFile(path), "T 5250 move\nE 0\nc 5 3\n\n");
  e->moves.clear();
  writeMacro("move.bvmacro", "T 5250 move\nE 0\nc 7 0\nc 7 23\nc 7 24\nc 7 -1\nc 7 -2147483648\nc 7 99999999999\n\n");
  app_macro_playback(app, "move.bvmacro");
  EXPECT_EQ(e->moves, (std::vector<std::pair<int, int>>{{7, 23}, {7, 0}})) << "the rows past the top and the bottom are ignored";
}

TEST_F(MacroIbmTest, PlayingWaitsForEachScreen) {
  FakeConnection* c = connectIbm();
  std::string first(32, '1'), second(32, '2');
  writeMacro("ibm.bvmacro", "T IBM\nE 0\nh " + first + "\nk 65 (A)\nc 7 2\nh " + second + "\nk 13 (?)\nk x\n\n");
  e->hash = "0";
  app_macro_playback(app, "ibm.bvmacro");
  EXPECT_TRUE(app_macro_waiting(app));
  screen(c, std::string(32, '9'));
  EXPECT_TRUE(e->keys.empty()) << "another screen does not satisfy the wait";
  screen(c, first);
  EXPECT_EQ(e->keys, (std::vector<int>{65}));
  EXPECT_EQ(e->moves, (std::vector<std::pair<int, int>>{{7, 2}}));
  EXPECT_TRUE(app->macroPlaying);
  screen(c, second);
  EXPECT_EQ(e->keys, (std::vector<int>{65, 13, 0})) << "a key that is no number types key code 0";
  EXPECT_FALSE(app->macroPlaying);
  EXPECT_FALSE(app_macro_waiting(app));
}

TEST_F(MacroIbmTest, UserNameStepTypesTheNameOnEitherKindOfScreen) {
  configure("bob", "pw");
  // Character mode: after the pending prompt, the name and a carriage return go out.
  FakeConnection* c = connectFake();
  std::string path = app_macro_begin_recording(app, "User", nullptr, "1");
  host(c, "login: ");
  c->sent.clear();
  app_macro_add_username(app);
  EXPECT_EQ(c->sent, "bob\r");
  app_macro_stop_recording(app);
  EXPECT_EQ(readFile(path), "T User\nE 1\nw login: \nu\n\n");
  app_disconnect_ex(app, 0, false, false);

  // IBM: the screen's mark first, then the name as keys that are not recorded again.
  connectIbm();
  e->hash = std::string(32, 'd');
  path = app_macro_begin_recording(app, "User", nullptr, "0");
  app_macro_add_username(app);
  EXPECT_EQ(e->keys, (std::vector<int>{'b', 'o', 'b'}));
  app_macro_stop_recording(app);
  EXPECT_EQ(readFile(path), "T User\nE 0\nh " + std::string(32, 'd') + "\nu\n\n");
}

// Characters typed into a non-display field go to the secret store as one secure-text
// step, written before the next other step (a key, a tap, a screen's mark, the stop);
// function keys there stay keys; a character beyond one byte is left out. Playing the
// macro types the same keys.
TEST_F(MacroIbmTest, KeysTypedIntoAHiddenFieldStandInTheSecretStore) {
  FakeConnection* c = connectIbm();
  const std::string first(32, 'a'), second(32, 'b');
  e->hash = first;
  std::string path = app_macro_begin_recording(app, "Hidden", nullptr, "0");
  type("u");
  e->hidden = true;
  type("pW1\xE9");
  app_onkey(app, 9);
  type("X");
  app_mouse_press(app, -1, 5, 3);
  type("Y");
  screen(c, second);
  type("Z");
  app_onkey(app, 0x20AC);
  app_onkey(app, 0xF000 + 1120);
  type("Q");
  app_macro_stop_recording(app);
  const std::string file = readFile(path);
  const std::string account = "s ([0-9a-f]{32})\n";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(file, m, std::regex("T Hidden\nE 0\nh " + first + "\nk 117 \\(u\\)\n" + account +
                                                   "k 9 \\(\\?\\)\n" + account + "c 5 3\n" + account + "h " + second +
                                                   "\n" + account + "k 62560 \\(\\?\\)\n" + account + "\n")))
      << file;
  const char* const kSecrets[] = {"pW1\xE9", "X", "Y", "Z", "Q"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(app_macro_get_secure(app, m[i + 1].str().c_str()), kSecrets[i]) << i;

  e->keys.clear();
  e->hash = first;
  app_macro_playback(app, path.c_str());
  app_macro_playback_continue_with_hash(app, first.c_str());
  screen(c, second);
  EXPECT_EQ(e->keys, (std::vector<int>{'u', 'p', 'W', '1', 0xE9, 9, 'X', 'Y', 'Z', 1120, 'Q'}));
  EXPECT_FALSE(app->macroPlaying);
}

TEST_F(MacroIbmTest, AutoLoginStartsAtTheFirstRecordWithItsScreen) {
  std::string first(32, 'f');
  writeMacro("ibmauto.bvmacro", "T Auto\nE 0\nh " + first + "\nk 65 (A)\n\n");
  FakeConnection* c = connectIbm({{"emulate", "24"}, {"autologin", "1"}, {"autologinMacroHash", "ibmauto"}});
  screen(c, first);
  EXPECT_EQ(e->keys, (std::vector<int>{65})) << "the first screen already is the awaited one";
  EXPECT_FALSE(app->macroPlaying);
}

TEST_F(MacroIbmTest, ScreenTextWaitInAModeThatCannotMatchStaysWaiting) {
  connectFake();
  writeMacro("text.bvmacro", "T Text\na 1 1 Ready\nt never^M\n");
  app_macro_playback(app, "text.bvmacro");
  EXPECT_TRUE(app_macro_waiting(app));
  app_macro_playback_continue_with_hash(app, "whatever");
  EXPECT_TRUE(app_macro_waiting(app));
  app_macro_stop_playback(app);
  EXPECT_FALSE(app->macroPlaying);
  EXPECT_FALSE(app_macro_waiting(app));
}

// A wait for a text anywhere on the screen ("a 0 0"), on the real 3270 and 5250 engines
// fed by host records: the text is found in every row and column where it stands whole
// (at a row's start, ending in a row's last column, as long as the row, in the screen's
// last cell); a text that stands nowhere, or only across two rows, keeps the macro
// waiting.
class MacroScreenTextWait : public MacroTest {
 protected:
  struct Text {
    int row, column;  // from the top left, from 0
    std::string text;
  };
  // One host record that clears the screen and writes the texts, as the connection
  // passes it (0xFF doubled, ended by IAC EOR).
  std::string screenRecord(const std::vector<Text>& texts) const {
    IbmEngine* e = app->ibm;
    std::vector<uint8_t> r;
    if (app->mode == kMode3270) {
      r = {0xF5, 0xC3};  // Erase/Write, keyboard restored
      for (const Text& t : texts) {
        const int address = t.row * e->screenCols() + t.column;
        r.insert(r.end(), {0x11, kAddressCodes[(address >> 6) & 0x3F], kAddressCodes[address & 0x3F]});
        for (char c : t.text) r.push_back(e->hostByte(static_cast<uint8_t>(c)));
      }
    } else {
      std::vector<uint8_t> data = {0x04, 0x40, 0x04, 0x11, 0x00, 0x08};  // clear unit, write to display
      for (const Text& t : texts) {
        data.insert(data.end(), {0x11, static_cast<uint8_t>(t.row + 1), static_cast<uint8_t>(t.column + 1)});
        for (char c : t.text) data.push_back(e->hostByte(static_cast<uint8_t>(c)));
      }
      r = *BuildTn5250Header(0, kOpPutGet, data.size());
      r.insert(r.end(), data.begin(), data.end());
    }
    std::string wire;
    for (uint8_t b : r) {
      wire += static_cast<char>(b);
      if (b == 0xFF) wire += '\xFF';
    }
    return wire + "\xFF\xEF";
  }
};

TEST_F(MacroScreenTextWait, FindsATextWhereverItStandsWholeInARow) {
  struct Case {
    const char* what;
    std::string text;
    bool found;
  };
  for (const char* emulate : {"24", "22"}) {
    FakeConnection* c = connectFake({{"emulate", emulate}});
    ASSERT_NE(app->mode, kModeCharacter);
    const int rows = app->ibm->screenRows(), cols = app->ibm->screenCols();
    ASSERT_EQ(cols, 80) << emulate;
    std::string whole = "WHOLEROW";
    while (static_cast<int>(whole.size()) < cols) whole += static_cast<char>('0' + whole.size() % 10);
    const std::string screen = screenRecord({{0, 0, "START"},
                                             {1, cols - 5, "ATEND"},
                                             {2, 0, whole},
                                             {3, cols - 3, "TWO"},
                                             {4, 0, "ROWS"},
                                             {rows - 1, cols - 8, "LASTCELL"}});
    const Case cases[] = {
        {"at a row's start", "START", true},
        {"ending in a row's last column", "ATEND", true},
        {"as long as the row", whole, true},
        {"ending in the screen's last cell", "LASTCELL", true},
        {"inside a row", "ROW89", true},
        {"absent", "NOWHERE", false},
        {"only across two rows", "TWOROWS", false},
        {"longer than a row", whole + "0", false},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(emulate == std::string("24") ? "3270 " : "5250 ") + k.what);
      host(c, screenRecord({}));
      writeMacro("wait.bvmacro", "T Wait\nE 0\na 0 0 " + k.text + "\n\n");
      app_macro_playback(app, "wait.bvmacro");
      ASSERT_TRUE(app_macro_waiting(app)) << "not on the cleared screen";
      host(c, screen);
      EXPECT_EQ(app_macro_waiting(app), !k.found);
      EXPECT_EQ(app->macroPlaying, !k.found);
      app_macro_stop_playback(app);
    }
    app_disconnect(app);
  }
}

TEST_F(MacroTest, HeaderRewriteAndInfo) {
  std::string path = writeMacro("h.bvmacro", "T Old\nH host\nE 1\nL Old label\nw a\nTx\nt b\n\n");
  app_macro_set_info_for_file(app, "New\ntitle", "F5", "116", "h.bvmacro");
  EXPECT_EQ(readFile(path), "T New title\nL F5\nK 116\nH host\nE 1\nw a\nt b\n\n");
  auto info = app_macro_get_info(app, "h.bvmacro");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->stringValueForKey("title"), "New title");
  EXPECT_EQ(info->stringValueForKey("keylabel"), "F5");
  EXPECT_EQ(info->stringValueForKey("key"), "116");
  EXPECT_EQ(info->stringValueForKey("host"), "host");
  EXPECT_EQ(info->stringValueForKey("emulation"), "1");
  EXPECT_EQ(info->stringValueForKey("filename"), path);

  FILE* f = app_macro_begin_rewrite(app, "h.bvmacro");
  ASSERT_NE(f, nullptr);
  fputs("t c\n\n", f);
  fclose(f);
  app_macro_finish_rewrite(app, "h.bvmacro");
  EXPECT_EQ(readFile(path), "T New title\nL F5\nK 116\nH host\nE 1\nt c\n\n");

  EXPECT_EQ(app_macro_get_info(app, "missing.bvmacro"), nullptr);
  EXPECT_EQ(app_macro_begin_rewrite(app, "missing.bvmacro"), nullptr);
}

// The files of the macros directory other than the macros themselves.
std::vector<std::string> strayFiles(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(directory))
    if (e.path().extension() != kMacroExtension) names.push_back(e.path().filename());
  return names;
}

TEST_F(MacroTest, RewriteTemporaryIsUniquePrivateAndAlwaysRemoved) {
  std::string directory = app_get_macro_directory();
  std::string path = writeMacro("r.bvmacro", "T R\nE 1\nt a\n");
  // A file at the old fixed name (a link an attacker planted, say) is left alone.
  std::ofstream(path + ".tmp") << "planted";
  std::filesystem::permissions(path + ".tmp", std::filesystem::perms::owner_read);

  FILE* f = app_macro_begin_rewrite(app, "r.bvmacro");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> stray = strayFiles(directory);
  ASSERT_EQ(stray.size(), 2u);  // the planted file and the new temporary file
  std::string temporary = directory + "/" + (stray[0] == "r.bvmacro.tmp" ? stray[1] : stray[0]);
  EXPECT_EQ(std::filesystem::status(temporary).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  fputs("t b\n", f);
  fclose(f);
  app_macro_finish_rewrite(app, "r.bvmacro");
  EXPECT_EQ(readFile(path), "T R\nE 1\nt b\n");
  EXPECT_EQ(readFile(path + ".tmp"), "planted");
  std::filesystem::remove(path + ".tmp");
  EXPECT_TRUE(strayFiles(directory).empty());

  // A rewrite begun again, finished for another macro, or never finished leaves no file.
  f = app_macro_begin_rewrite(app, "r.bvmacro");
  fclose(f);
  f = app_macro_begin_rewrite(app, "r.bvmacro");
  fclose(f);
  EXPECT_EQ(strayFiles(directory).size(), 1u);
  writeMacro("other.bvmacro", "T O\n");
  app_macro_finish_rewrite(app, "other.bvmacro");
  EXPECT_TRUE(strayFiles(directory).empty());
  EXPECT_EQ(readFile(directory + "/other.bvmacro"), "T O\n");
  f = app_macro_begin_rewrite(app, "r.bvmacro");
  fclose(f);
  app->macroState.reset();  // the session ends
  EXPECT_TRUE(strayFiles(directory).empty());
  EXPECT_EQ(readFile(path), "T R\nE 1\nt b\n");
}

// A line longer than the player takes is never cut into steps: the tail a cut would
// start (here a "p", the session's password) never runs, a long wait never matches the
// shorter text a cut would leave, and the macro is refused whole with the script's error
// for a step too long, naming the line. Lines that fit play whole.
TEST_F(MacroTest, ALineTooLongIsRefusedWholeNeverCutIntoSteps) {
  std::string log = app_get_macro_directory() + "/../trace.log";
  TE_Trace_SetOutputFile(log.c_str());
  int32_t route = TE_Trace_SetRoute(kRouteLogFile);
  uint32_t mask = TE_Trace_SetMask(0xFFFFFFFF);
  configure("bob", "pw-Secret1");
  struct Case {
    char kind;
    size_t length;  // of the line, its kind letter and blank included
    bool played;
  } cases[] = {
      {'t', 1022, true}, {'t', 1023, true}, {'t', 1024, false}, {'t', 4000, false},
      {'w', 1022, true}, {'w', 1023, true}, {'w', 1024, false}, {'w', 4000, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(1, k.kind) + " " + std::to_string(k.length));
    std::string text(k.length - 2, 'x');
    // Byte 1024 of the line, where the tail of a cut would start.
    if (k.length > kMacroPlayerLine) text[kMacroPlayerLine - 2] = 'p';
    const std::string name = "long-" + std::string(1, k.kind) + std::to_string(k.length) + ".bvmacro";
    const std::string path =
        writeMacro(name, "T Long\nE 1\nw ogin: \n" + std::string(1, k.kind) + " " + text + "\nt done^M\n");
    FakeConnection* c = connectFake();
    app_macro_playback(app, name.c_str());
    EXPECT_EQ(app->macroPlaying, k.played);
    host(c, "login: ");
    // A wait's host prints what a cut wait would wait for, then the whole text.
    if (k.kind == 'w') host(c, text.substr(0, kMacroPlayerLine - 2) + "\r\n" + text + "\r\nPassword: ");
    const std::string typed = k.kind == 't' ? text : "";
    EXPECT_EQ(c->sent, k.played ? typed + "done\r" : "") << "nothing of a refused macro is sent";
    EXPECT_EQ(c->sent.find("pw-Secret1"), std::string::npos);
    const std::string trace = readFile(log);
    const std::string named = "line 4 of " + path + " is a step too long";
    EXPECT_EQ(trace.find(named) != std::string::npos, !k.played) << trace.substr(trace.size() > 2000 ? trace.size() - 2000 : 0);
    app_macro_stop_playback(app);
    app_disconnect_ex(app, 0, false, false);
  }
  const std::string trace = readFile(log);
  EXPECT_EQ(trace.find("pw-Secret1"), std::string::npos);
  EXPECT_NE(trace.find("Error #1112"), std::string::npos) << "the script's error for a step too long";
  TE_Trace_SetMask(mask);
  TE_Trace_SetRoute(route);
}

// Macro text played from memory: a line too long refuses it whole as well, where before
// the lines in front of it played.
TEST_F(MacroTest, MacroTextWithALineTooLongPlaysNothing) {
  FakeConnection* c = connectFake();
  app_macro_playback(app, ("E 1\nt before^M\nt " + std::string(kMacroPlayerLine, 'x') + "\nt after^M").c_str());
  EXPECT_FALSE(app->macroPlaying);
  EXPECT_EQ(c->sent, "");
}

TEST_F(MacroTest, BadMacroFilesPlayNothing) {
  FakeConnection* c = connectFake();
  std::string big = "T Big\nE 1\nt big^M\n" + std::string(kMacroFileMax, 'x');
  writeMacro("big.bvmacro", big);
  app_macro_playback(app, "big.bvmacro");
  EXPECT_FALSE(app->macroPlaying);
  EXPECT_EQ(app_macro_get_info(app, "big.bvmacro"), nullptr);
  // Binary garbage, a truncated line and a directory are played without harm.
  writeMacro("junk.bvmacro", std::string("\0\xff\x13k\n", 5) + "c -5 999999\nh\nt half");
  app_macro_playback(app, "junk.bvmacro");
  std::filesystem::create_directories(app_get_macro_directory() + "/dir.bvmacro");
  app_macro_playback(app, "dir.bvmacro");
  EXPECT_EQ(c->sent.find("big"), std::string::npos);
}

}  // namespace
}  // namespace bv::test
