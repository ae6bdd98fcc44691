#include "platform/scanner/scanner_model.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/tedebug/trace.h"
#include "platform/qt/run_loop.h"
#include "support/failing_readdir.h"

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
  {
    // A folder whose reading fails after its first entry: the devices read are looked at.
    bv::test::FailingReaddir failing(root + "/class/input");
    EXPECT_LE(MorWedgeScannerDevices(root).size(), 1u);
    EXPECT_EQ(bv::test::FailingReaddir::failures(), 1);
  }
  // A site's own list of makers replaces the built-in one.
  EXPECT_EQ(MorWedgeScannerDevices(root, {}, MorWedgeScannerVendors("0x046d")),
            std::vector<std::string>{"/dev/input/event4"});
  std::filesystem::remove_all(root);
}

// Serial scanners are the USB CDC-ACM ports the kernel lists; other serial ports (a
// console, a USB serial adapter) are never opened by guess.
TEST(SerialScanners, OnlyTheCdcAcmPortsTheKernelLists) {
  const std::string root = ::testing::TempDir() + "/serial-sys-" + std::to_string(getpid());
  for (const char* name : {"ttyACM1", "ttyS0", "ttyUSB0", "ttyACM0", "console", "ttyAC"})
    std::filesystem::create_directories(root + "/class/tty/" + name);
  EXPECT_EQ(MorSerialScannerPorts(root), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1"}));
  EXPECT_TRUE(MorSerialScannerPorts(root + "/missing").empty()) << "no tty class: none, no error";
  std::filesystem::remove_all(root);
}

// The setting "scannerWedgeVendors": hexadecimal ids, the built-in makers when empty, and
// an entry that is no id left out (never read as a vendor 0 or a truncated number).
TEST(WedgeScanners, VendorSettingIsHexIdsAndDefaultsToTheKnownMakers) {
  const std::vector<uint16_t> builtIn(std::begin(kMorScannerUsbVendors), std::end(kMorScannerUsbVendors));
  struct Case {
    const char* setting;
    std::vector<uint16_t> vendors;
  } const cases[] = {
      {"", builtIn},
      {" , ", builtIn},
      {"0c2e", {0x0c2e}},
      {"0x05E0, 1eab\t065a", {0x05e0, 0x1eab, 0x065a}},
      {"zebra,0x,12345,080c", {0x080c}},
      {"nothing-valid", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MorWedgeScannerVendors(c.setting), c.vendors) << '"' << c.setting << '"';
  // The built-in makers are scanner makers: the keyboard makers' ids are not among them.
  for (uint16_t keyboardMaker : {0x046d /* Logitech */, 0x046a /* Cherry */, 0x045e /* Microsoft */, 0x413c /* Dell */})
    EXPECT_EQ(std::count(builtIn.begin(), builtIn.end(), keyboardMaker), 0) << std::hex << keyboardMaker;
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
  // The one still attached is told again, with its battery (a serial scanner tells none),
  // so the indicator stays on it rather than turning back to the title bar.
  EXPECT_EQ(heard.connected, 3);
  EXPECT_FLOAT_EQ(heard.lastConnectedLevel, kMorScannerBatteryNotAvailable);
}

// A sled with made-up information and charge.
class FakeSled : public MorScannerSled {
 public:
  FakeSled(std::string protocol, std::optional<int> percent, MorScannerInfo info = {})
      : protocol_(std::move(protocol)), percent_(percent), info_(std::move(info)) {}
  std::string protocol() const override { return protocol_; }
  bool start() override { return on_ = true; }
  void stop() override { on_ = false; }
  bool connected() const override { return on_; }
  std::optional<int> batteryPercent() const override { return percent_; }
  MorScannerInfo info() const override { return info_; }

 private:
  std::string protocol_;
  std::optional<int> percent_;
  MorScannerInfo info_;
  bool on_ = false;
};

TEST_F(Scanner, InformationNamesTheVendorFamilyAndCarriesTheBattery) {
  struct Case {
    const char* protocol;
    std::optional<int> percent;
    std::optional<std::string> name;
    double level, percentShown;
  } cases[] = {
      {"tw.com.mobilogics.ipdt380", 80, "Mobilogics IPDT380", 0.8, 80},
      {"tw.com.mobilogics.ascan", 80, std::nullopt, 0.8, 80},  // this family names only two models
      {"com.honeywell.scansled.protocol.decoder", 0, "Honeywell Captuvo", 0.0, 0},
      {"com.grabba.gtalk", 55, "Gripon Grabba", 0.55, 55},
      // Not a vendor sled: its own name, and a battery it cannot tell is "not available".
      {"serial:/dev/ttyACM0", std::nullopt, "Acme Scanner", kMorScannerBatteryNotAvailable, -1000},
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
    EXPECT_FLOAT_EQ(std::get<double>(info->at(kMorScannerBatteryValue)), c.level);
    EXPECT_EQ(std::get<double>(info->at(kMorScannerBatteryPercent)), c.percentShown);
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
  // A scanner that cannot tell its battery, last: "not available", never the other's
  // charge or an empty battery; pulled out, the charge of the one before comes back.
  MorScannerSled* d = hub.accessoryConnected(std::make_unique<FakeSled>("d", std::nullopt));
  hub.batteryPoll();
  hub.accessoryDisconnected(d);
  hub.batteryPoll();
  ASSERT_EQ(heard.battery.size(), 6u);
  EXPECT_DOUBLE_EQ(heard.battery[0], 0.0);
  EXPECT_FLOAT_EQ(heard.battery[1], 0.4f);
  EXPECT_FLOAT_EQ(heard.battery[2], 0.9f);
  EXPECT_FLOAT_EQ(heard.battery[3], 0.4f);
  EXPECT_FLOAT_EQ(heard.battery[4], kMorScannerBatteryNotAvailable);
  EXPECT_FLOAT_EQ(heard.battery[5], 0.4f);
}

// A keyboard-wedge scanner made by the kernel's virtual input device (/dev/uinput) under
// a scanner maker's USB vendor id: discovery finds it among the machine's input devices,
// the hub grabs it and its keys arrive as one barcode at Enter; destroyed, the sled goes.
class VirtualWedgeScanner {
 public:
  VirtualWedgeScanner() {
    fd_ = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      why_ = std::string("/dev/uinput: ") + strerror(errno);
      return;
    }
    ioctl(fd_, UI_SET_EVBIT, EV_KEY);
    for (int code : {KEY_1, KEY_2, KEY_3, KEY_A, KEY_LEFTSHIFT, KEY_ENTER}) ioctl(fd_, UI_SET_KEYBIT, code);
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x0c2e;   // Metrologic Instruments (Honeywell)
    setup.id.product = 0x0204;  // MS7120 Barcode Scanner (keyboard mode)
    snprintf(setup.name, sizeof setup.name, "Brisvale test scanner");
    char sysname[64] = {};
    if (ioctl(fd_, UI_DEV_SETUP, &setup) != 0 || ioctl(fd_, UI_DEV_CREATE) != 0 ||
        ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) {
      why_ = std::string("the virtual device was refused: ") + strerror(errno);
      return;
    }
    sysname_ = sysname;
  }
  ~VirtualWedgeScanner() { destroy(); }
  const std::string& whyNot() const { return why_; }
  bool made() const { return !sysname_.empty(); }
  // Its evdev node, once the kernel has made it ("" until then).
  std::string eventNode() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/devices/virtual/input/" + sysname_, ec))
      if (e.path().filename().string().rfind("event", 0) == 0) {
        const std::string node = "/dev/input/" + e.path().filename().string();
        if (std::filesystem::exists(node, ec)) return node;
      }
    return {};
  }
  void key(uint16_t code, int value) {
    const input_event events[] = {{{}, EV_KEY, code, value}, {{}, EV_SYN, SYN_REPORT, 0}};
    EXPECT_EQ(::write(fd_, events, sizeof events), ssize_t(sizeof events));
  }
  void type(uint16_t code) {
    key(code, 1);
    key(code, 0);
  }
  void destroy() {
    if (fd_ < 0) return;
    ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string sysname_, why_;
};

TEST_F(Scanner, AVirtualWedgeScannerIsFoundGrabbedAndRead) {
  VirtualWedgeScanner device;
  if (!device.made())
    GTEST_SKIP() << "needs the kernel's virtual input device, which this machine does not give ("
                 << device.whyNot() << "; modprobe uinput and write access to /dev/uinput)";
  std::string node;
  ASSERT_TRUE(runEventsUntil([&] { return !(node = device.eventNode()).empty(); }, 30000))
      << "the kernel made no /dev/input node for it (no devtmpfs or udev here?)";
  std::vector<std::string> found;
  ASSERT_TRUE(runEventsUntil([&] {
    found = MorWedgeScannerDevices("/sys");
    return std::find(found.begin(), found.end(), node) != found.end();
  }, 30000)) << "found by its maker's vendor id";

  MorScannerModel hub;
  Heard heard(hub);
  hub.applicationDidBecomeActive();
  hub.discoverWedgeScanners({node});
  ASSERT_EQ(hub.accessories().size(), 1u);
  ASSERT_TRUE(hub.accessories()[0]->connected()) << hub.accessories()[0]->lastError();
  EXPECT_EQ(std::get<std::string>(hub.scannerInfo()->at(kMorScannerDisplayName)), "Brisvale test scanner");
  for (uint16_t code : {KEY_1, KEY_2, KEY_3}) device.type(code);
  device.key(KEY_LEFTSHIFT, 1);
  device.type(KEY_A);
  device.key(KEY_LEFTSHIFT, 0);
  device.type(KEY_ENTER);
  ASSERT_TRUE(runEventsUntil([&] { return !heard.barcodes.empty(); }, 30000));
  EXPECT_EQ(heard.barcodes, std::vector<std::string>{"123A"});

  device.destroy();
  ASSERT_TRUE(runEventsUntil([&] { return hub.accessories().empty(); }, 30000)) << "the sled goes with the device";
  EXPECT_EQ(heard.disconnected, 1);
}

// The ports the discovery's walk finds, as a machine's would change (the walk reads them
// on the hub's thread, the test changes them on its own).
struct PluggedPorts {
  std::vector<std::string> list() {
    std::lock_guard<std::mutex> hold(lock);
    ++walks;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) walkedOnMainThread = true;
    return ports;
  }
  void plug(std::vector<std::string> now) {
    std::lock_guard<std::mutex> hold(lock);
    ports = std::move(now);
  }
  std::mutex lock;
  std::vector<std::string> ports;
  int walks = 0;
  bool walkedOnMainThread = false;
};

// The walk for ports runs off the main thread; what it finds is attached, told and
// dropped on the main thread, and the wedge devices are looked at there too.
TEST_F(Scanner, DiscoveryWalksOffTheMainThreadAndAttachesOnIt) {
  PluggedPorts plugged;  // outlives the hub, whose thread reads it
  MorSimulatedSled sim("serial:plugged");
  ASSERT_TRUE(sim.valid());
  MorScannerModel hub;
  Heard heard(hub);
  QThread* const mainThread = QCoreApplication::instance()->thread();
  std::vector<bool> toldOnMainThread;
  QObject::connect(&hub, &MorScannerModel::scannerConnected, &heard.context,
                   [&] { toldOnMainThread.push_back(QThread::currentThread() == mainThread); });
  QObject::connect(&hub, &MorScannerModel::scannerDisconnected, &heard.context,
                   [&] { toldOnMainThread.push_back(QThread::currentThread() == mainThread); });
  int wedgeLooks = 0;
  bool wedgeLookedOffMainThread = false;
  hub.wedgeDevices = [&] {
    ++wedgeLooks;
    if (QThread::currentThread() != mainThread) wedgeLookedOffMainThread = true;
    return std::vector<std::string>{};
  };
  hub.applicationDidBecomeActive();
  hub.startDiscovery([&] { return plugged.list(); }, 10);
  EXPECT_TRUE(hub.accessories().empty()) << "the walk does not hold up the caller";

  plugged.plug({sim.terminalPath()});
  ASSERT_TRUE(runEventsUntil([&] { return hub.accessories().size() == 1; }, 30000)) << "plugged in: found";
  EXPECT_EQ(hub.accessories()[0]->protocol(), "serial:" + sim.terminalPath());
  ASSERT_TRUE(hub.accessories()[0]->connected()) << hub.accessories()[0]->lastError();
  EXPECT_EQ(heard.connected, 1);
  ASSERT_TRUE(sim.scan("0012345678905"));
  ASSERT_TRUE(runEventsUntil([&] { return !heard.barcodes.empty(); }, 30000));
  EXPECT_EQ(heard.barcodes, std::vector<std::string>{"0012345678905"});

  plugged.plug({});
  ASSERT_TRUE(runEventsUntil([&] { return hub.accessories().empty(); }, 30000)) << "pulled out: dropped";
  EXPECT_EQ(heard.disconnected, 1);
  EXPECT_EQ(toldOnMainThread, (std::vector<bool>{true, true}));
  EXPECT_GT(wedgeLooks, 1);
  EXPECT_FALSE(wedgeLookedOffMainThread);
  std::lock_guard<std::mutex> hold(plugged.lock);
  EXPECT_GE(plugged.walks, 2);
  EXPECT_FALSE(plugged.walkedOnMainThread);
}

// A walk that fails is no list of ports: the sled attached stays, and the walks go on.
TEST_F(Scanner, AFailedWalkLeavesTheSledsAsTheyAre) {
  MorSimulatedSled sim("serial:kept");
  ASSERT_TRUE(sim.valid());
  std::atomic<int> walks{0};
  MorScannerModel hub;
  Heard heard(hub);
  int delivered = 0;  // lists that reached the hub (the wedge look follows each)
  hub.wedgeDevices = [&] {
    ++delivered;
    return std::vector<std::string>{};
  };
  hub.applicationDidBecomeActive();
  hub.startDiscovery(
      [&] {
        if (++walks % 2 == 0) throw std::runtime_error("the folder went away");
        return std::vector<std::string>{sim.terminalPath()};
      },
      10);
  ASSERT_TRUE(runEventsUntil([&] { return hub.accessories().size() == 1; }, 30000));
  // Every other walk fails: three lists more have a failed walk between them.
  const int attachedAt = delivered;
  ASSERT_TRUE(runEventsUntil([&] { return delivered >= attachedAt + 3; }, 30000)) << "the walks go on";
  ASSERT_EQ(hub.accessories().size(), 1u);
  EXPECT_EQ(heard.connected, 1);
  EXPECT_EQ(heard.disconnected, 0) << "a failed walk dropped the sled";
}

// A hub that ends while its walk runs waits for the walk and drops the list it finds:
// nothing reaches the ended hub (AddressSanitizer would see it), nothing hangs.
TEST_F(Scanner, AHubEndedWhileItsWalkRunsDropsWhatTheWalkFound) {
  struct Rendezvous {
    std::mutex lock;
    std::condition_variable changed;
    bool walking = false, hubEnding = false, walkEndedAfterHubBegan = false;
  } r;
  MorSimulatedSled sim("serial:late");
  ASSERT_TRUE(sim.valid());
  // Tells the walk once the hub's end has begun (a derived part ends before the hub's own).
  struct EndingHub : MorScannerModel {
    explicit EndingHub(Rendezvous& r) : r_(r) {}
    ~EndingHub() override {
      std::lock_guard<std::mutex> hold(r_.lock);
      r_.hubEnding = true;
      r_.changed.notify_all();
    }
    Rendezvous& r_;
  };
  auto hub = std::make_unique<EndingHub>(r);
  int wedgeLooks = 0;
  hub->wedgeDevices = [&] {
    ++wedgeLooks;
    return std::vector<std::string>{};
  };
  hub->applicationDidBecomeActive();
  hub->startDiscovery(
      [&] {
        std::unique_lock<std::mutex> hold(r.lock);
        r.walking = true;
        r.changed.notify_all();
        r.walkEndedAfterHubBegan = r.changed.wait_for(hold, std::chrono::seconds(30), [&] { return r.hubEnding; });
        return std::vector<std::string>{sim.terminalPath()};
      },
      10);
  {
    std::unique_lock<std::mutex> hold(r.lock);
    ASSERT_TRUE(r.changed.wait_for(hold, std::chrono::seconds(30), [&] { return r.walking; })) << "the walk began";
  }
  hub.reset();
  EXPECT_TRUE(r.walkEndedAfterHubBegan) << "the walk was under way while the hub ended";
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(wedgeLooks, 0) << "the walk's list was not delivered";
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
