// The session record: creation, the configuration push and its two halves, emulation
// switching, resizing.
#include "session/config/features.h"
#include "lib/te/te/emulate_index.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/te.h"
#include "lib/pgl/pgl.h"
#include "platform/raster/screen.h"
#include "runtime_fixture.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

using SessionRecord = RuntimeTest;

TEST_F(SessionRecord, CreationBuildsEnginesAndWindow) {
  EXPECT_EQ(app->width, 768);
  EXPECT_EQ(app->height, 600);
  EXPECT_EQ(app->rows, 25);
  EXPECT_EQ(app->cols, 80);
  EXPECT_EQ(app->mode, 0);
  EXPECT_EQ(app->emulateIndex, -1) << "no configuration applied yet";
  EXPECT_EQ(app->socket, 0);
  ASSERT_NE(app->te, nullptr);
  EXPECT_EQ(app->te->app, app);
  EXPECT_EQ(app->te->pgl, app->pgl);
  EXPECT_NE(app->te->proc, nullptr) << "an emulation is bound";
  EXPECT_EQ(app->ibm, app->ibm3270.get());
  EXPECT_EQ(app->ibm5250, nullptr) << "made when a 5250 session is first chosen";
}

// The first configuration binds the engine its "emulate" index names, whatever the
// index: the record starts with an engine of its own, which no index has to match.
class FirstConfiguration : public RuntimeTest, public ::testing::WithParamInterface<int> {};

TEST_P(FirstConfiguration, RunsTheEmulationItsIndexNames) {
  const int index = GetParam();
  app_set_te_using_dictionary(app, dictWith({{"emulate", std::to_string(index).c_str()}}));
  EXPECT_EQ(app->emulateIndex, index);
  ASSERT_EQ(app->mode, emulateMode(index));
  if (app->mode == kModeCharacter) {
    EXPECT_STREQ(tl_emulate[app->te->active_emulation], tl_emulate[emulateEngineIds[index]]);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, FirstConfiguration, ::testing::Range(0, kEmulateCount));

TEST_F(SessionRecord, AMissingOrUnreadableEmulateRunsAdm1) {
  const char* const values[] = {"", "ADM1", nullptr};
  for (const char* value : values) {
    app_destroy(app);
    SetUp();
    auto* d = new MorDict();
    if (value) d->setStringForKey("emulate", value);
    app_set_te_using_dictionary(app, d);
    EXPECT_EQ(app->te->active_emulation, kIdADM1) << (value ? value : "(missing)");
  }
}

TEST_F(SessionRecord, Adm1CursorAddressFromTheHost) {
  FakeConnection* c = connectFake({{"emulate", "0"}});
  c->chunks = {"\x1B=%(XY"};  // row '%' - 32 = 5, column '(' - 32 = 8
  app_oncom(app);
  EXPECT_EQ(row(5).substr(0, 10), "        XY") << app_screen_text(app);
  EXPECT_EQ(app_screen_text(app).find("%("), std::string::npos);
}

TEST_F(SessionRecord, PushOrderAndDelegateMessages) {
  app_set_te_using_dictionary(app, dictWith({}));
  auto first = std::find(delegate.log.begin(), delegate.log.end(), "appBeforeSetSafeValues");
  auto last = std::find(delegate.log.begin(), delegate.log.end(), "appAfterSetSafeValues");
  ASSERT_NE(first, delegate.log.end());
  ASSERT_NE(last, delegate.log.end());
  EXPECT_LT(first, last);
}

TEST_F(SessionRecord, EmulationTtyAndRowsFromTheConfiguration) {
  app_set_te_using_dictionary(app, dictWith({{"emulate", "6"}, {"lines", "30"}, {"col", "100"}}));
  EXPECT_EQ(app->te->active_emulation, 21);
  EXPECT_EQ(app->te->rows, 30);
  EXPECT_EQ(app->te->cols, 100);
  EXPECT_EQ(app->te->maxlf, 29);
}

TEST_F(SessionRecord, RowsOutsideTheEngineLimitsAreBounded) {
  app_set_te_using_dictionary(app, dictWith({{"lines", "100000"}, {"col", "-5"}}));
  EXPECT_LE(app->te->rows, kTeMaxRows);
  EXPECT_GT(app->te->cols, 0);
  app_set_te_using_dictionary(app, dictWith({{"lines", "300"}, {"col", "200"}}));
  EXPECT_EQ(app->te->rows, kTeMaxRows);
  EXPECT_EQ(app->te->cols, kTeMaxCols);
}

TEST_F(SessionRecord, UnsafeValuesOnlyWhileDisconnected) {
  FakeConnection* c = connectFake({{"commtype", "0"}, {"autologin", "0"}});
  ASSERT_TRUE(c->connected);
  app_set_te_using_dictionary(app, dictWith({{"commtype", "5"}, {"autologin", "1"}, {"autologinMacroHash", "abc"}}));
  EXPECT_EQ(app->commtype, 0);
  EXPECT_FALSE(app->autologin);
  EXPECT_EQ(app->autologinMacroHash, "");
  // Safe values still apply.
  app_set_te_using_dictionary(app, dictWith({{"wru", "ANSWER"}, {"wruchar", "5"}}));
  EXPECT_STREQ(app->te->wru, "ANSWER");
  c->connected = false;
  app_set_te_using_dictionary(app, dictWith({{"commtype", "5"}}));
  EXPECT_EQ(app->commtype, 5);
}

TEST_F(SessionRecord, FeatureSwitchesGateReconnectAndPreventDisconnect) {
  config_.features.set(MOR_FEATURE_AUTORECONNECT, 0);
  config_.features.set(MOR_FEATURE_PREVENT_DISCONNECT, 1);
  app_set_te_using_dictionary(app, dictWith({{"autoreconnect", "1"}, {"preventDisconnect", "1"}}));
  EXPECT_FALSE(app->autoreconnect);
  EXPECT_TRUE(app->preventDisconnect);
  config_.features.set(MOR_FEATURE_AUTORECONNECT, 1);
  app_set_te_using_dictionary(app, dictWith({{"autoreconnect", "1"}}));
  EXPECT_TRUE(app->autoreconnect);
}

TEST_F(SessionRecord, PrinterSlots) {
  app_set_te_using_dictionary(app, dictWith({{"printlines", "50"},
                                             {"printcols", "0"},
                                             {"prnopt", "1"},
                                             {"IgnorePrintStop", "1"},
                                             {"PrintStop", "2"},
                                             {"printpause", "7"},
                                             {"prnopt2", "2"},
                                             {"prnftype2", "1"},
                                             {"prnfllst2", "print%d.txt"},
                                             {"printlines2", "40"},
                                             {"printcols2", "132"},
                                             {"prnopt3", "9"}}));
  const teprn* p = app->te->prn;
  EXPECT_EQ(p[0].lines, 65);
  EXPECT_EQ(p[0].columns, 80);
  EXPECT_EQ(p[0].type, kPrnTypeJob);
  EXPECT_EQ(p[0].ignorestop, 1);
  EXPECT_EQ(p[0].stopmode, 3);
  EXPECT_EQ(p[0].pause, 7);
  EXPECT_EQ(p[1].type, kPrnTypeFile);
  EXPECT_EQ(p[1].openflags & 3u, static_cast<uint32_t>(kPrnOverwrite));
  EXPECT_STREQ(p[1].name, "print%d.txt");
  EXPECT_EQ(p[1].lines, 40);
  EXPECT_EQ(p[1].columns, 132);
  EXPECT_EQ(p[0].openflags & 3u, 0u) << "slot 1 keeps its own open flags";
  EXPECT_EQ(p[2].type, 3);
  EXPECT_EQ(p[3].stopmode, 1);
}

TEST_F(SessionRecord, EmulationSwitchToIbmModesAndBack) {
  app_set_te_using_dictionary(app, dictWith({{"emulate", "24"}, {"em3270idx", "1"}, {"TE3270EnExAtt", "1"}}));
  EXPECT_EQ(app->mode, 1);
  EXPECT_EQ(app->ibm, app->ibm3270.get());
  EXPECT_EQ(app->ibm3270->model, 2);
  EXPECT_EQ(app->dict->stringValueForKey("ibmterminalname"), "IBM-3278-3-E");
  int rows = app->te->rows;
  app_set_rowscols(app, 10, 10, 1);
  EXPECT_EQ(app->te->rows, rows) << "no character resize in an IBM mode";
  app_set_te_using_dictionary(app, dictWith({{"emulate", "22"}}));
  EXPECT_EQ(app->mode, 2);
  ASSERT_NE(app->ibm5250, nullptr);
  EXPECT_EQ(app->ibm, app->ibm5250.get());
  const IbmEngine* made = app->ibm5250.get();
  app_set_te_using_dictionary(app, dictWith({{"emulate", "6"}}));
  EXPECT_EQ(app->mode, 0);
  EXPECT_EQ(app->te->active_emulation, 21);
  app_set_te_using_dictionary(app, dictWith({{"emulate", "22"}}));
  EXPECT_EQ(app->ibm5250.get(), made) << "made once, kept";
}

TEST_F(SessionRecord, EngineErrorsChangeNothing) {
  int id = app->te->emulation_id;
  EXPECT_EQ(sl_emulate(app->te, 25), 2088);
  EXPECT_EQ(app->te->emulation_id, id);
  EXPECT_EQ(sl_charset(app->te, 14), 2087);
  EXPECT_EQ(sl_charset(app->te, 3), 0);
  EXPECT_EQ(app->te->charset, 3);
  // Indexes outside the table come from damaged files: the emulation stays.
  app_set_emulation(app, 99);
  app_set_emulation(app, -1);
  EXPECT_EQ(app->mode, 0);
}

TEST_F(SessionRecord, ResizeKeepsAMinimumAndSkipsAnUnchangedSize) {
  app_onresize(app, 50, 40, 0);
  EXPECT_EQ(app->width, 100);
  EXPECT_EQ(app->height, 100);
  app_onresize(app, 640, -3, 0);
  EXPECT_EQ(app->height, 100);
  app->te->winsize = 0;
  app_onresize(app, 640, 100, 0);
  EXPECT_EQ(app->te->winsize, 0u) << "same size without force only resizes the context";
  app_onresize(app, 640, 100, 1);
  EXPECT_EQ(app->te->winsize, (100u << 16) | 640u);
}

// A record made for a view has no screen until the view gives its size: the pushes and
// emulation changes before it draw nowhere (the engine keeps its text), and the view's
// first size makes the one screen, at that size, and sizes the engine to it.
TEST_F(SessionRecord, ARecordForAViewMakesItsScreenOnceAtTheViewsSize) {
  app_s* v = app_create(nullptr, true);
  v->configModel = &config_.model;
  v->clock = &clock;
  EXPECT_EQ(v->pgl->screen, nullptr);
  int w = 0, h = 0;
  wingetclientrect(v->pgl, nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 768);
  EXPECT_EQ(h, 600);
  MorDict* d = new MorDict();
  d->setStringForKey("emulate", "10");
  d->setStringForKey("lines", "24");
  d->setStringForKey("col", "80");
  app_set_te_using_dictionary(v, d);
  app_set_emulation(v, 6);
  app_set_emulation(v, 10);
  const char text[] = "shown once the view has its size";
  ttyoutbuf(v->te, reinterpret_cast<const uint8_t*>(text), static_cast<int>(sizeof text - 1));
  EXPECT_EQ(v->pgl->screen, nullptr) << "nothing is drawn before the view's size";

  app_onresize(v, 640, 480, 0);  // the view's first size, unforced
  raster::Screen* screen = v->pgl->screen;
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->xres, 640);
  EXPECT_EQ(screen->yres, 480);
  EXPECT_EQ(v->te->winsize, (480u << 16) | 640u);
  EXPECT_NE(app_screen_text(v).find("shown once the view has its size"), std::string::npos);
  // Changes of mode at the same size keep that screen.
  app_set_emulation(v, 6);
  app_set_te_using_dictionary(v, dictWith({{"emulate", "10"}}));
  EXPECT_EQ(v->pgl->screen, screen);
  app_destroy(v);
}

// A print file a configuration's slot keeps open between prints is that configuration's:
// when the session takes up another configuration, the file is closed, and the other
// configuration, naming the same file, neither writes on into it nor opens it; the first
// one goes on appending to it.
TEST_F(SessionRecord, AnotherConfigurationNeverWritesOnIntoAPrintFileLeftOpen) {
  TempDir home;
  const ScopedEnv documents("BRISVALE_HOME", home.path());
  const auto apply = [&](const char* filename) {
    app_set_te_using_dictionary(app, dictWith({{"Filename", filename}, {"prnopt2", "2"}, {"prnfllst2", "capture.txt"},
                                               {"prnftype2", "0"}}));
    app->te->prnsel = 1;  // the host chose the second printer
  };
  const auto print = [&](const char* text) {
    for (const char* p = text; *p; ++p) tprint(app->te, *p);
  };
  apply("own.tpx");
  ASSERT_EQ(setprint(app->te, kPrnPrinting), 0);
  print("own ");
  setprint(app->te, kPrnStop);
  ASSERT_EQ(app->te->prn[1].state, kPrnOpen) << "kept open between prints";
  apply("other.tpx");
  EXPECT_EQ(app->te->prn[1].file, nullptr);
  EXPECT_EQ(setprint(app->te, kPrnPrinting), 1);
  print("other ");
  apply("own.tpx");
  ASSERT_EQ(setprint(app->te, kPrnPrinting), 0);
  print("again");
  setprint(app->te, kPrnClosed);
  EXPECT_EQ(readFile(home.file("prints/capture.txt")), "own again");
}

}  // namespace
}  // namespace bv::test
