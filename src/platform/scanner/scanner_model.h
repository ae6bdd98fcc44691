// The scanner hub: the one place between the attached scanner sleds and the rest of
// the program. It starts the sleds while the application is active, turns every barcode
// and magnetic-stripe read into a signal for whoever its owner connects (the window's
// keyboards take the text), reports connection, disconnection and battery level, and
// describes the attached sled (the keys of scanner_names.h).
//
// Main thread only, but for the discovery's port walk, which runs on a thread of its own.
// The battery poll needs a QCoreApplication; without one it is not run.
#pragma once

#include <functional>
#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/notifications.h"
#include "platform/scanner/scanner_names.h"
#include "platform/scanner/scanner_sled.h"

class QObject;
class QTimer;

namespace bv {

// The vendor sled families a protocol string names, with the display name the
// information shows (empty when the family gives none).
struct MorScannerFamily {
  const char* family;
  const char* protocol;
  const char* displayName;
};
const MorScannerFamily* MorScannerFamilyForProtocol(const std::string& protocol);

// The level of a sled that cannot tell its battery: the indicator shows "NA" (any level
// below -5 is "not available"; the same level a sled's "undefined" status maps to).
inline constexpr float kMorScannerBatteryNotAvailable = -10.0f;

// Battery percent of a level (1.0 full): 200 above 1.1, otherwise level x 100 truncated.
int MorScannerPercent(float level);
// The level of a sled that reports its charge as a status 0-6 (0 on external power,
// 1 full ... 5 empty, 6 undefined); nullopt outside 0-6.
std::optional<float> MorScannerStatusLevel(int status);

// The "Scanner Information" text of an information dictionary: the display name, the
// battery ("Battery at N%" for 0 to 100, "Connected to power" above), then firmware,
// hardware, model, serial, driver and SDK, each on a line of its own when present.
std::string MorScannerInfoText(const UserInfo& info);

class MorScannerModel : public QObject {
  Q_OBJECT

 public:
  MorScannerModel();
  ~MorScannerModel() override;
  MorScannerModel(const MorScannerModel&) = delete;
  MorScannerModel& operator=(const MorScannerModel&) = delete;

  // An accessory came: the hub owns the sled and starts it while the application is active.
  MorScannerSled* accessoryConnected(std::unique_ptr<MorScannerSled> sled);
  // An accessory went: only that sled stops (posting its disconnection) and is dropped.
  void accessoryDisconnected(MorScannerSled* sled);
  // Attaches a serial sled for every CDC-ACM port not attached yet.
  void discoverSerialScanners();
  // The serial scanners plugged in now: a sled for each port not attached yet, and the
  // sleds of ports no longer there dropped (only those).
  void discoverSerialScanners(const std::vector<std::string>& ports);
  // Looks for serial scanners now and then every intervalMs (plugging in is found by this
  // look; pulling out as well, or sooner by the sled itself). ports runs on a thread of
  // the hub's own (it must not touch what the main thread changes unguarded); its list
  // comes back to the main thread, where the sleds are attached and dropped and the wedge
  // devices looked at. Without a QCoreApplication: one look, now, on the calling thread.
  void startDiscovery(std::function<std::vector<std::string>()> ports, int intervalMs);
  // The keyboard-wedge scanners attached now (evdev paths): each attached once, dropped
  // when gone. Discovery looks for them too when given.
  void discoverWedgeScanners(const std::vector<std::string>& devices);
  std::function<std::vector<std::string>()> wedgeDevices;
  const std::vector<std::unique_ptr<MorScannerSled>>& accessories() const { return sleds_; }
  bool protocolIsConnected(const std::string& protocol) const;

  void applicationDidBecomeActive();
  void applicationDidEnterBackground();
  void applicationWillTerminate();
  bool isActive() const { return isActive_; }

  // The information of the connected sled (the last one to connect); nullopt without one.
  std::optional<UserInfo> scannerInfo();
  float scannerBatteryLevel();
  int scannerPercentBatteryLevel() { return MorScannerPercent(scannerBatteryLevel()); }
  // One tick of the battery poll: tells the level (0.0 with nothing attached).
  void batteryPoll();
  // The debug settings changed: with the Scanner trace now on, the connected sleds'
  // details and batteries are traced at once, as every poll traces them.
  void debugSettingsChanged();
  bool batteryPollRunning() const;

 signals:
  void barcodeScanned(const std::string& text);
  void magStripeScanned(const bv::MorMagStripeScanNotificationData& tracks);
  // A sled started (with the battery level, 1.0 full) or stopped.
  void scannerConnected(double batteryLevel);
  void scannerDisconnected();
  void batteryLevelChanged(double batteryLevel);

 private:
  struct Attached;
  struct Discovery;
  void portsFound(const std::vector<std::string>& ports);
  void startSleds();
  void stopSleds();
  void start(Attached& a);
  void stop(Attached& a);
  Attached* find(MorScannerSled* sled);
  void traceAccessories(const char* what) const;
  void traceSleds();

  std::vector<std::unique_ptr<MorScannerSled>> sleds_;
  std::vector<Attached> marks_;  // parallel to sleds_
  bool isActive_ = false;
  float scannerBatteryLevel_ = 0;
  QTimer* scannerTimer_ = nullptr;
  QObject* context_ = nullptr;  // the delayed calls' context, gone with the hub
  std::unique_ptr<Discovery> discovery_;
};

}  // namespace bv
