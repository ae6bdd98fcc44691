#include "platform/scanner/scanner_model.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/trace/platform_trace.h"

namespace bv {

namespace {

constexpr MorScannerFamily kFamilies[] = {
    {"Linea", "com.datecs.linea.pro.bar", ""},  // the device names itself
    {"Grabba", "com.grabba.gtalk", "Gripon Grabba"},
    {"Mobilogics", "tw.com.mobilogics.ipdt380", "Mobilogics IPDT380"},
    {"Mobilogics", "tw.com.mobilogics.iscan", "Mobilogics iScan"},
    {"Mobilogics", "tw.com.mobilogics.ascan", ""},
    {"Mobilogics", "tw.com.mobilogics.AK110", ""},
    {"Captuvo", "com.honeywell.scansled.protocol.decoder", "Honeywell Captuvo"},
};

constexpr int kBatteryPollSeconds = 60;

}  // namespace

const MorScannerFamily* MorScannerFamilyForProtocol(const std::string& protocol) {
  for (const MorScannerFamily& f : kFamilies)
    if (protocol == f.protocol) return &f;
  return nullptr;
}

int MorScannerPercent(float level) {
  if (level > 1.1f) return 200;
  return static_cast<int>(std::trunc(level * 100.0f));
}

std::optional<float> MorScannerStatusLevel(int status) {
  static constexpr float kLevels[] = {-1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f, -10.0f};
  if (status < 0 || status > 6) return std::nullopt;
  return kLevels[status];
}

struct MorScannerModel::Attached {
  bool connected = false;  // marked connected: its connection was posted
};

std::string MorScannerInfoText(const UserInfo& info) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    if (const auto* i = std::get_if<int64_t>(&it->second)) return std::to_string(*i);
    return std::nullopt;
  };
  std::string out = text(kMorScannerDisplayName).value_or("");
  if (auto it = info.find(kMorScannerBatteryPercent); it != info.end()) {
    int64_t percent = 0;
    if (const auto* i = std::get_if<int64_t>(&it->second)) percent = *i;
    else if (const auto* d = std::get_if<double>(&it->second)) percent = int64_t(*d);
    if (percent >= 0 && percent <= 100) out += "\nBattery at " + std::to_string(percent) + "%";
    else if (percent > 100) out += "\nConnected to power";
  }
  const std::pair<const char*, const char*> lines[] = {{"Firmware", kMorScannerFirmware}, {"Hardware", kMorScannerHardware},
                                                       {"Model", kMorScannerModel},       {"Serial", kMorScannerSerial},
                                                       {"Driver", kMorScannerDriver},     {"SDK", kMorScannerSDK}};
  for (const auto& [label, key] : lines)
    if (auto v = text(key)) out += "\n" + std::string(label) + ": " + *v;
  return out;
}

// The discovery's walk reads the system's device folders: on a thread of its own, so a
// key typed in the session never waits for it. Each walk's list comes back through a
// queued call to the inbox, which lives on the main thread.
struct MorScannerModel::Discovery {
  Discovery(MorScannerModel& hub, std::function<std::vector<std::string>()> ports, int intervalMs)
      : thread([this, &hub, ports = std::move(ports), interval = std::chrono::milliseconds(intervalMs)] {
          for (;;) {
            // A walk that fails (a folder that went away under it) is not a list: the
            // sleds stay as they are until the next one.
            try {
              QMetaObject::invokeMethod(
                  &inbox, [&hub, found = ports()] { hub.portsFound(found); }, Qt::QueuedConnection);
            } catch (const std::exception& e) {
              // Traced on the main thread, as every trace of the hub.
              QMetaObject::invokeMethod(
                  &inbox,
                  [why = std::string(e.what())] {
                    platform_trace(kPlatformTraceScannerErrors, "scanner: looking for ports failed: %s\n", why.c_str());
                  },
                  Qt::QueuedConnection);
            }
            std::unique_lock<std::mutex> hold(lock);
            if (wake.wait_for(hold, interval, [this] { return stopping; })) return;
          }
        }) {}
  // Waits for a walk under way to end; the inbox takes the lists not delivered yet with it.
  ~Discovery() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    wake.notify_one();
    thread.join();
  }
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  QObject inbox;
  std::thread thread;  // last: it starts once the rest is made
};

MorScannerModel::MorScannerModel() { platform_trace(kPlatformTraceScanner, "scanner: hub created\n"); }

MorScannerModel::~MorScannerModel() {
  discovery_.reset();
  for (auto& s : sleds_) s->events = {};
  delete scannerTimer_;
  delete context_;
}

MorScannerModel::Attached* MorScannerModel::find(MorScannerSled* sled) {
  for (size_t i = 0; i < sleds_.size(); ++i)
    if (sleds_[i].get() == sled) return &marks_[i];
  return nullptr;
}

MorScannerSled* MorScannerModel::accessoryConnected(std::unique_ptr<MorScannerSled> sled) {
  MorScannerSled* s = sled.get();
  s->events.barcode = [this](const std::string& text) {
    platform_trace(kPlatformTraceScanner, "scanner: barcode [%s]\n", text.c_str());
    emit barcodeScanned(text);
  };
  s->events.magStripe = [this](const MorMagStripeScanNotificationData& tracks) {
    platform_trace(kPlatformTraceScanner, "scanner: card [%s] [%s] [%s]\n", tracks.track1.value_or("").c_str(),
                   tracks.track2.value_or("").c_str(), tracks.track3.value_or("").c_str());
    emit magStripeScanned(tracks);
  };
  // The sled reports its going from inside its own read: drop it once that has returned.
  s->events.gone = [this, s] {
    // Delivered with the hub's own context: a hub that ends first drops the call.
    if (QCoreApplication::instance()) {
      if (!context_) context_ = new QObject();
      QTimer::singleShot(0, context_, [this, s] { accessoryDisconnected(s); });
    } else {
      accessoryDisconnected(s);
    }
  };
  sleds_.push_back(std::move(sled));
  marks_.push_back({});
  platform_trace(kPlatformTraceScanner, "scanner: accessory %s connected\n", s->protocol().c_str());
  if (isActive_) startSleds();
  return s;
}

void MorScannerModel::accessoryDisconnected(MorScannerSled* sled) {
  for (size_t i = 0; i < sleds_.size(); ++i) {
    if (sleds_[i].get() != sled) continue;
    platform_trace(kPlatformTraceScanner, "scanner: accessory %s disconnected\n", sled->protocol().c_str());
    const bool wasConnected = marks_[i].connected;
    stop(marks_[i]);
    sleds_[i]->events = {};
    sleds_.erase(sleds_.begin() + long(i));
    marks_.erase(marks_.begin() + long(i));
    // Another sled still reads: the indicator and the information turn to it (left on the
    // title-bar face, the indicator would hide a sled that is there).
    if (wasConnected && std::any_of(marks_.begin(), marks_.end(), [](const Attached& m) { return m.connected; }))
      emit scannerConnected(double(scannerBatteryLevel()));
    return;
  }
}

void MorScannerModel::discoverSerialScanners() { discoverSerialScanners(MorSerialScannerPorts()); }

void MorScannerModel::startDiscovery(std::function<std::vector<std::string>()> ports, int intervalMs) {
  discovery_.reset();
  if (!QCoreApplication::instance()) {
    portsFound(ports());
    return;
  }
  discovery_ = std::make_unique<Discovery>(*this, std::move(ports), intervalMs);
}

// The wedge devices' look reads the settings (main thread only) and a folder of a few
// entries: it stays here.
void MorScannerModel::portsFound(const std::vector<std::string>& ports) {
  discoverSerialScanners(ports);
  if (wedgeDevices) discoverWedgeScanners(wedgeDevices());
}

void MorScannerModel::discoverSerialScanners(const std::vector<std::string>& ports) {
  // Pulled out: the port has gone from the list.
  std::vector<MorScannerSled*> gone;
  for (const auto& s : sleds_)
    if (auto* serial = dynamic_cast<MorSerialSled*>(s.get());
        serial && std::find(ports.begin(), ports.end(), serial->portPath()) == ports.end())
      gone.push_back(s.get());
  for (MorScannerSled* s : gone) accessoryDisconnected(s);
  for (const std::string& path : ports) {
    bool known = std::any_of(sleds_.begin(), sleds_.end(), [&](const auto& s) {
      auto* serial = dynamic_cast<MorSerialSled*>(s.get());
      return serial && serial->portPath() == path;
    });
    if (!known) accessoryConnected(std::make_unique<MorSerialSled>(path));
  }
}

void MorScannerModel::discoverWedgeScanners(const std::vector<std::string>& devices) {
  std::vector<MorScannerSled*> gone;
  for (const auto& s : sleds_)
    if (auto* wedge = dynamic_cast<MorWedgeSled*>(s.get());
        wedge && std::find(devices.begin(), devices.end(), wedge->devicePath()) == devices.end())
      gone.push_back(s.get());
  for (MorScannerSled* s : gone) accessoryDisconnected(s);
  for (const std::string& path : devices)
    if (!protocolIsConnected("evdev:" + path)) accessoryConnected(std::make_unique<MorWedgeSled>(path));
}

bool MorScannerModel::protocolIsConnected(const std::string& protocol) const {
  return std::any_of(sleds_.begin(), sleds_.end(), [&](const auto& s) { return s->protocol() == protocol; });
}

void MorScannerModel::traceAccessories(const char* what) const {
  platform_trace(kPlatformTraceScanner, "scanner: %s\n", what);
  if (!platform_trace_on(kPlatformTraceScanner)) return;
  for (const auto& s : sleds_) platform_trace(kPlatformTraceScanner, "%s: %s\n", what, s->protocol().c_str());
}

void MorScannerModel::start(Attached& a) {
  MorScannerSled& sled = *sleds_[size_t(&a - marks_.data())];
  if (a.connected) return;
  if (!sled.start()) return;  // traced by the sled; stays unmarked
  a.connected = true;
  double level = 0;
  if (auto info = scannerInfo())
    if (auto it = info->find(kMorScannerBatteryValue); it != info->end())
      if (const double* d = std::get_if<double>(&it->second)) level = *d;
  emit scannerConnected(level);
}

void MorScannerModel::stop(Attached& a) {
  MorScannerSled& sled = *sleds_[size_t(&a - marks_.data())];
  sled.stop();
  if (!a.connected) return;
  a.connected = false;
  emit scannerDisconnected();
}

void MorScannerModel::startSleds() {
  traceAccessories("start sleds");
  // By index: a listener of a connection may attach another sled.
  for (size_t i = 0; i < marks_.size(); ++i) start(marks_[i]);
  if (!QCoreApplication::instance()) return;
  delete scannerTimer_;
  scannerTimer_ = new QTimer();
  scannerTimer_->setInterval(kBatteryPollSeconds * 1000);
  QObject::connect(scannerTimer_, &QTimer::timeout, [this] { batteryPoll(); });
  scannerTimer_->start();
}

void MorScannerModel::stopSleds() {
  traceAccessories("stop sleds");
  for (size_t i = 0; i < marks_.size(); ++i) stop(marks_[i]);
}

void MorScannerModel::applicationDidBecomeActive() {
  isActive_ = true;
  startSleds();
}

void MorScannerModel::applicationDidEnterBackground() {
  stopSleds();
  isActive_ = false;
}

void MorScannerModel::applicationWillTerminate() {
  stopSleds();
  isActive_ = false;
}

float MorScannerModel::scannerBatteryLevel() {
  // The last connected sled decides, as it does the information; one that tells no charge
  // this time keeps the level before it, one that cannot tell any is "not available"
  // (shown as such, never as an empty battery).
  float level = 0.0f;
  for (size_t i = 0; i < sleds_.size(); ++i) {
    if (!marks_[i].connected) continue;
    if (std::optional<int> percent = sleds_[i]->batteryPercent(); !percent)
      level = kMorScannerBatteryNotAvailable;
    else if (*percent != 0)
      level = float(*percent) / 100.0f;
  }
  scannerBatteryLevel_ = level;
  return level;
}

std::optional<UserInfo> MorScannerModel::scannerInfo() {
  std::optional<UserInfo> info;
  for (size_t i = 0; i < sleds_.size(); ++i) {
    if (!marks_[i].connected) continue;
    UserInfo d;  // a later sled replaces an earlier one's information
    for (const auto& [key, value] : sleds_[i]->info()) d[key] = value;
    if (const MorScannerFamily* f = MorScannerFamilyForProtocol(sleds_[i]->protocol())) {
      d.erase(kMorScannerDisplayName);
      if (*f->displayName) d[kMorScannerDisplayName] = std::string(f->displayName);
    }
    info = std::move(d);
  }
  if (info) {
    float level = scannerBatteryLevel();
    (*info)[kMorScannerBatteryValue] = double(level);
    (*info)[kMorScannerBatteryPercent] = double(MorScannerPercent(level));
  }
  return info;
}

void MorScannerModel::batteryPoll() {
  float level = scannerBatteryLevel();
  emit batteryLevelChanged(double(level));
  traceSleds();
}

void MorScannerModel::debugSettingsChanged() { traceSleds(); }

void MorScannerModel::traceSleds() {
  if (!platform_trace_on(kPlatformTraceScanner)) return;
  for (size_t i = 0; i < sleds_.size(); ++i) {
    if (!marks_[i].connected) continue;
    UserInfo details;
    for (const auto& [key, value] : sleds_[i]->info()) details[key] = value;
    std::istringstream lines(MorScannerInfoText(details));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) platform_trace(kPlatformTraceScanner, "scanner: %s: %s\n", sleds_[i]->protocol().c_str(), line.c_str());
  }
  for (size_t i = 0; i < sleds_.size(); ++i)
    if (std::optional<int> percent = sleds_[i]->batteryPercent(); marks_[i].connected && percent.value_or(0) != 0)
      platform_trace(kPlatformTraceScanner, "scanner: %s battery at %d%%\n", sleds_[i]->protocol().c_str(), *percent);
}

bool MorScannerModel::batteryPollRunning() const { return scannerTimer_ && scannerTimer_->isActive(); }

}  // namespace bv
