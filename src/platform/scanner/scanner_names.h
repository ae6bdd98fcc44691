// The keys of the scanner hub's information about the attached sled. Each key's text is
// the key itself.
#pragma once

namespace bv {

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
