// The names the scanner hub posts and the keys of its scanner information. Each name's
// text is the name itself.
#pragma once

namespace bv {

// Object: the barcode text (a const std::string*), valid while the notification is delivered.
inline constexpr const char* MorScannerDataNotification = "MorScannerDataNotification";
// Object: a const MorMagStripeScanNotificationData*, valid while the notification is delivered.
inline constexpr const char* MorMagStripeScanNotification = "MorMagStripeScanNotification";
// Object: the hub; user information: the scanner information.
inline constexpr const char* MorScannerConnectedNotification = "MorScannerConnectedNotification";
inline constexpr const char* MorScannerDisconnectedNotification = "MorScannerDisconnectedNotification";
// User information: kMorScannerBatteryValue, the level (1.0 full) as a double.
inline constexpr const char* MorScannerBatteryNotification = "MorScannerBatteryNotification";

inline constexpr const char* kMorScannerDisplayName = "kMorScannerDisplayName";
inline constexpr const char* kMorScannerSDK = "kMorScannerSDK";
inline constexpr const char* kMorScannerHardware = "kMorScannerHardware";
inline constexpr const char* kMorScannerFirmware = "kMorScannerFirmware";
inline constexpr const char* kMorScannerModel = "kMorScannerModel";
inline constexpr const char* kMorScannerSerial = "kMorScannerSerial";
inline constexpr const char* kMorScannerDriver = "kMorScannerDriver";
inline constexpr const char* kMorScannerBatteryValue = "kMorScannerBatteryValue";
inline constexpr const char* kMorScannerBatteryPercent = "kMorScannerBatteryPercent";

}  // namespace bv
