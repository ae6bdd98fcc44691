#include "platform/scanner/scanner_model.h"

#include <gtest/gtest.h>
#include <linux/input.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/tedebug/trace.h"
#include "platform/qt/run_loop.h"

namespace bv {
namespace {

// What the hub told, in order.
struct Heard {
  explicit Heard(MorScannerModel& hub) {
    QObject::connect(&hub, &MorScannerModel::barcodeScanned, &context,
                     [this](const std::string& text) { barcodes.push_back(text); });
    QObject::connect(&hub, &MorScannerModel::magStripeScanned, &context,
                     [this](const MorMagStripeScanNotificationData& card) { cards.push_back(card); });
    QObject::connect(&hub, &MorScannerModel::scannerConnected, &context, [this](double level) {
      ++connected;
      lastConnectedLevel = level;
    });
    QObject::connect(&hub, &MorScannerModel::scannerDisconnected, &context, [this] { ++disconnected; });
    QObject::connect(&hub, &MorScannerModel::batteryLevelChanged, &context,
                     [this](double level) { battery.push_back(level); });
  }
  std::vector<std::string> barcodes;
  std::vector<MorMagStripeScanNotificationData> cards;
  int connected = 0, disconnected = 0;
  std::vector<double> battery;
  double lastConnectedLevel = -1;
  QObject context;  // the connections end with it
};

class Scanner : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_scanner";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
};

TEST(ScanLines, SplitAtEveryLineEndAndKeepTheUnfinishedLine) {
  MorScanLineBuffer b;
  EXPECT_EQ(b.feed("12\r34\n56\r\n78", 12), (std::vector<std::string>{"12", "34", "56"}));
  EXPECT_EQ(b.pending(), "78");
  // A CR LF split across two reads is one line end; empty lines carry no scan.
  EXPECT_EQ(b.feed("9\r", 2), (std::vector<std::string>{"789"}));
  EXPECT_EQ(b.feed("\n\n\rA\r", 5), (std::vector<std::string>{"A"}));
}

TEST(ScanLines, ALineWithoutEndIsHandedOnAtItsLimitAndNothingIsLost) {
  MorScanLineBuffer buffer;
  std::string noise(MorScanLineBuffer::kMaxLine * 2 + 10, 'x');
  std::vector<std::string> lines = buffer.feed(noise.data(), noise.size());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), MorScanLineBuffer::kMaxLine);
  EXPECT_EQ(lines[1].size(), MorScanLineBuffer::kMaxLine);
  EXPECT_EQ(buffer.pending().size(), 10u);
  lines = buffer.feed("\r", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(10, 'x'));
}

TEST(ScanLines, CardsAreTracksFramedBySentinelsEverythingElseIsABarcode) {
  using T = MorMagStripeScanNotificationData;
  struct Case {
    const char* line;
    std::optional<T> card;
  } cases[] = {
      {"%B4111^DOE/J^2512?;4111=2512?", T{"%B4111^DOE/J^2512?", ";4111=2512?", std::nullopt}},
      {";123=45?", T{std::nullopt, ";123=45?", std::nullopt}},
      {"%A?;B?;C?", T{"%A?", ";B?", ";C?"}},
      {"%A?+C?", T{"%A?", std::nullopt, "+C?"}},
      {"0123456789", std::nullopt},
      {"%A?;B?;C?;D?", std::nullopt},   // a fourth track: not a card
      {";B?%A?", std::nullopt},         // track 1 after track 2
      {"%no end sentinel", std::nullopt},
      {"%A?trailing", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MorParseMagStripeLine(c.line), c.card) << c.line;
}

TEST(WedgeDecoder, TypesUsLayoutWithShiftAndEndsAtEnter) {
  MorWedgeDecoder d;
  auto press = [&](uint16_t code) {
    auto r = d.feed(code, 1);
    d.feed(code, 0);
    return r;
  };
  d.feed(KEY_LEFTSHIFT, 1);
  press(KEY_A);
  d.feed(KEY_LEFTSHIFT, 0);
  press(KEY_B);
  press(KEY_1);
  d.feed(KEY_RIGHTSHIFT, 1);
  press(KEY_MINUS);
  d.feed(KEY_RIGHTSHIFT, 0);
  d.feed(KEY_KP7, 1);
  d.feed(KEY_KP7, 2);  // auto-repeat types nothing
  d.feed(KEY_KP7, 0);
  EXPECT_EQ(press(KEY_ENTER), std::optional<std::string>("Ab1_7"));
  EXPECT_EQ(press(KEY_ENTER), std::nullopt) << "an empty scan";
  press(KEY_F1);  // keys without text are dropped
  press(KEY_Z);
  EXPECT_EQ(press(KEY_KPENTER), std::optional<std::string>("z"));
}

// The "Scanner Information" text: name, battery by its range, then the details present.
TEST(ScannerInformation, TextByTheBatteryRangeAndTheDetailsPresent) {
  struct Case {
    UserInfo info;
    const char* text;
  } const cases[] = {
      {{{kMorScannerDisplayName, std::string("Linea Pro")}, {kMorScannerBatteryPercent, 57.0}},
       "Linea Pro\nBattery at 57%"},
      {{{kMorScannerDisplayName, std::string("Sled")}, {kMorScannerBatteryPercent, 200.0}}, "Sled\nConnected to power"},
      {{{kMorScannerDisplayName, std::string("Sled")}, {kMorScannerBatteryPercent, -100.0}}, "Sled"},
      {{{kMorScannerDisplayName, std::string("Sled")},
        {kMorScannerSDK, std::string("2.1")},
        {kMorScannerSerial, std::string("S9")},
        {kMorScannerFirmware, std::string("F1")},
        {kMorScannerModel, std::string("M")}},
       "Sled\nFirmware: F1\nModel: M\nSerial: S9\nSDK: 2.1"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MorScannerInfoText(c.info), c.text);
}

// Keyboard-wedge scanners are only the devices of scanner makers and the one chosen: a
// keyboard is never grabbed by guess.
TEST(WedgeScanners, OnlyKnownScannerVendorsAndTheChosenDevice) {
  const std::string root = ::testing::TempDir() + "/wedge-sys-" + std::to_string(getpid());
  auto device = [&](const char* event, const char* vendor) {
    std::filesystem::create_directories(root + "/class/input/" + event + "/device/id");
    std::ofstream(root + "/class/input/" + event + "/device/id/vendor") << vendor << "\n";
  };
  device("event3", "0c2e");  // a Honeywell scanner
  device("event4", "046d");  // a keyboard
  device("event7", "05E0");  // a Zebra scanner, upper-case digits
  std::filesystem::create_directories(root + "/class/input/mouse0");
  EXPECT_EQ(MorWedgeScannerDevices(root), (std::vector<std::string>{"/dev/input/event3", "/dev/input/event7"}));
  const std::string chosen = root + "/chosen-device";
  std::ofstream(chosen) << "";
  EXPECT_EQ(MorWedgeScannerDevices(root, chosen),
            (std::vector<std::string>{"/dev/input/event3", "/dev/input/event7", chosen}));
  EXPECT_EQ(MorWedgeScannerDevices(root, root + "/no-such-device").size(), 2u) << "a chosen device that is not there";
  std::filesystem::remove_all(root);
}

TEST(ScannerBattery, PercentAndStatusScale) {
  struct Case {
    float level;
    int percent;
  } cases[] = {{1.0f, 100}, {0.75f, 75}, {0.0f, 0}, {-1.0f, -100}, {-10.0f, -1000}, {1.2f, 200}, {1.1f, 110}, {0.999f, 99}};
  for (const Case& c : cases) EXPECT_EQ(MorScannerPercent(c.level), c.percent) << c.level;
  EXPECT_EQ(MorScannerStatusLevel(0), -1.0f);
  EXPECT_EQ(MorScannerStatusLevel(1), 1.0f);
  EXPECT_EQ(MorScannerStatusLevel(5), 0.0f);
  EXPECT_EQ(MorScannerStatusLevel(6), -10.0f);
  EXPECT_EQ(MorScannerStatusLevel(7), std::nullopt);
  EXPECT_EQ(MorScannerStatusLevel(-1), std::nullopt);
}

TEST_F(Scanner, BarcodesAndCardsFromASerialScannerAreTold) {
  MorScannerModel hub;
  Heard heard(hub);
  MorSimulatedSled sim("serial:test", "\r\n");
  ASSERT_TRUE(sim.valid());
  MorScannerSled* sled = hub.accessoryConnected(sim.makeSled());
  EXPECT_EQ(heard.connected, 0) << "nothing starts before the application is active";
  EXPECT_FALSE(sled->connected());
  hub.applicationDidBecomeActive();
  ASSERT_TRUE(sled->connected()) << sled->lastError();
  EXPECT_EQ(heard.connected, 1);
  EXPECT_TRUE(hub.batteryPollRunning());

  ASSERT_TRUE(sim.scan("4006381333931"));
  ASSERT_TRUE(sim.swipe({"%B4111^DOE/J^2512?", ";4111=2512?", std::nullopt}));
  ASSERT_TRUE(sim.writeRaw("ABC-"));  // a scan split across reads
  runEventsUntil([&] { return heard.cards.size() == 1; }, 2000);
  ASSERT_TRUE(sim.writeRaw("123\r\n"));
  ASSERT_TRUE(runEventsUntil([&] { return heard.barcodes.size() == 2; }, 2000));
  EXPECT_EQ(heard.barcodes, (std::vector<std::string>{"4006381333931", "ABC-123"}));
  ASSERT_EQ(heard.cards.size(), 1u);
  EXPECT_EQ(heard.cards[0].track1, "%B4111^DOE/J^2512?");
  EXPECT_EQ(heard.cards[0].track2, ";4111=2512?");
  EXPECT_EQ(heard.cards[0].track3, std::nullopt);

  // In the background nothing is read; back in the foreground reading resumes.
  hub.applicationDidEnterBackground();
  EXPECT_EQ(heard.disconnected, 1);
  EXPECT_FALSE(sled->connected());
  hub.applicationDidBecomeActive();
  EXPECT_EQ(heard.connected, 2);
  ASSERT_TRUE(sim.scan("after"));
  ASSERT_TRUE(runEventsUntil([&] { return heard.barcodes.size() == 3; }, 2000));
  EXPECT_EQ(heard.barcodes.back(), "after");
}

TEST_F(Scanner, WhenOneScannerGoesAwayOnlyThatOneStops) {
  MorScannerModel hub;
  Heard heard(hub);
  MorSimulatedSled first("serial:first"), second("serial:second");
  hub.applicationDidBecomeActive();
  hub.accessoryConnected(first.makeSled());
  MorScannerSled* keep = hub.accessoryConnected(second.makeSled());
  ASSERT_EQ(heard.connected, 2);
  EXPECT_TRUE(hub.protocolIsConnected("serial:first"));

  first.unplug();
  ASSERT_TRUE(runEventsUntil([&] { return heard.disconnected == 1; }, 3000)) << "the pulled scanner was not noticed";
  EXPECT_FALSE(hub.protocolIsConnected("serial:first"));
  ASSERT_EQ(hub.accessories().size(), 1u);
  EXPECT_EQ(hub.accessories()[0].get(), keep);
  EXPECT_TRUE(keep->connected());
  ASSERT_TRUE(second.scan("still here"));
  ASSERT_TRUE(runEventsUntil([&] { return !heard.barcodes.empty(); }, 2000));
  EXPECT_EQ(heard.barcodes, (std::vector<std::string>{"still here"}));
  EXPECT_EQ(heard.disconnected, 1);
}

// A sled with made-up information and charge.
class FakeSled : public MorScannerSled {
 public:
  FakeSled(std::string protocol, int percent, MorScannerInfo info = {})
      : protocol_(std::move(protocol)), percent_(percent), info_(std::move(info)) {}
  std::string protocol() const override { return protocol_; }
  bool start() override { return on_ = true; }
  void stop() override { on_ = false; }
  bool connected() const override { return on_; }
  int batteryPercent() const override { return percent_; }
  MorScannerInfo info() const override { return info_; }

 private:
  std::string protocol_;
  int percent_;
  MorScannerInfo info_;
  bool on_ = false;
};

TEST_F(Scanner, InformationNamesTheVendorFamilyAndCarriesTheBattery) {
  struct Case {
    const char* protocol;
    int percent;
    std::optional<std::string> name;
  } cases[] = {
      {"tw.com.mobilogics.ipdt380", 80, "Mobilogics IPDT380"},
      {"tw.com.mobilogics.ascan", 80, std::nullopt},  // this family names only two models
      {"com.honeywell.scansled.protocol.decoder", 0, "Honeywell Captuvo"},
      {"com.grabba.gtalk", 55, "Gripon Grabba"},
      {"serial:/dev/ttyACM0", 0, "Acme Scanner"},  // not a vendor sled: its own name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    MorScannerModel hub;
    Heard heard(hub);
    EXPECT_EQ(hub.scannerInfo(), std::nullopt);
    hub.accessoryConnected(std::make_unique<FakeSled>(c.protocol, c.percent,
                                                      MorScannerInfo{{kMorScannerDisplayName, "Acme Scanner"},
                                                                     {kMorScannerSerial, "S1"}}));
    hub.applicationDidBecomeActive();
    auto info = hub.scannerInfo();
    ASSERT_TRUE(info);
    if (c.name)
      EXPECT_EQ(std::get<std::string>(info->at(kMorScannerDisplayName)), *c.name);
    else
      EXPECT_EQ(info->count(kMorScannerDisplayName), 0u);
    EXPECT_EQ(std::get<std::string>(info->at(kMorScannerSerial)), "S1");
    EXPECT_FLOAT_EQ(std::get<double>(info->at(kMorScannerBatteryValue)), c.percent / 100.0);
    EXPECT_EQ(std::get<double>(info->at(kMorScannerBatteryPercent)), c.percent);
    EXPECT_EQ(heard.lastConnectedLevel, std::get<double>(info->at(kMorScannerBatteryValue)))
        << "the connection carries the battery level";
  }
}

TEST_F(Scanner, BatteryPollTellsTheLastReportingSledAndZeroWithNothingAttached) {
  MorScannerModel hub;
  Heard heard(hub);
  hub.batteryPoll();
  hub.applicationDidBecomeActive();
  hub.accessoryConnected(std::make_unique<FakeSled>("a", 40));
  hub.accessoryConnected(std::make_unique<FakeSled>("b", 0));  // reports no charge: keeps the level
  hub.batteryPoll();
  MorScannerSled* c = hub.accessoryConnected(std::make_unique<FakeSled>("c", 90));
  hub.batteryPoll();
  hub.accessoryDisconnected(c);
  hub.batteryPoll();
  ASSERT_EQ(heard.battery.size(), 4u);
  EXPECT_DOUBLE_EQ(heard.battery[0], 0.0);
  EXPECT_FLOAT_EQ(heard.battery[1], 0.4f);
  EXPECT_FLOAT_EQ(heard.battery[2], 0.9f);
  EXPECT_FLOAT_EQ(heard.battery[3], 0.4f);
}

TEST_F(Scanner, ScannedTextIsTracedOnlyUnderTheScannerCategory) {
  MorScannerModel hub;
  hub.applicationDidBecomeActive();
  MorScannerSled* s = hub.accessoryConnected(std::make_unique<FakeSled>("x", 0));
  std::string log;
  {
    testing::internal::CaptureStderr();
    ScopedTrace everythingElse(0xffffffffu & ~uint32_t(kTraceScanner), kRouteStderr);
    s->events.barcode("SECRET-1");
    s->events.magStripe({";4111=2512?", std::nullopt, std::nullopt});
    log = testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(log.find("SECRET-1"), std::string::npos) << log;
  EXPECT_EQ(log.find("4111"), std::string::npos) << log;
  {
    testing::internal::CaptureStderr();
    ScopedTrace scanner(kTraceScanner, kRouteStderr);
    s->events.barcode("VISIBLE-2");
    log = testing::internal::GetCapturedStderr();
  }
  EXPECT_NE(log.find("VISIBLE-2"), std::string::npos);
}

}  // namespace
}  // namespace bv
