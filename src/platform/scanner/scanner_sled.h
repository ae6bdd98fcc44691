// The scanners that clip onto or plug into the device, behind one interface: a serial
// scanner (a USB CDC-ACM device or any serial port, read through QSerialPort), a
// keyboard-wedge scanner (an evdev input device, grabbed while it is started) and, for
// tests, a simulated sled that writes into the serial back end through a pseudo-terminal.
//
// A sled reports what it reads through its events; the hub (scanner_model.h) turns
// them into notifications. Everything runs on the thread of the QCoreApplication.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bv {

// The tracks of one magnetic-stripe read; a track the read did not provide is empty.
struct MorMagStripeScanNotificationData {
  std::optional<std::string> track1;
  std::optional<std::string> track2;
  std::optional<std::string> track3;
  bool operator==(const MorMagStripeScanNotificationData&) const = default;
};

// The information a sled gives about itself, keyed by the hub's information keys
// (kMorScannerModel, kMorScannerSerial, ...).
using MorScannerInfo = std::map<std::string, std::string>;

class MorScannerSled {
 public:
  struct Events {
    std::function<void(const std::string& barcode)> barcode;
    std::function<void(const MorMagStripeScanNotificationData& tracks)> magStripe;
    // The sled went away on its own (unplugged, read error); the hub stops it.
    std::function<void()> gone;
  };

  virtual ~MorScannerSled() = default;
  // The protocol string the accessory announces.
  virtual std::string protocol() const = 0;
  // Opens the device; false (with the reason in lastError) when it cannot.
  virtual bool start() = 0;
  virtual void stop() = 0;
  virtual bool connected() const = 0;
  // Battery charge in percent (0 when a sled that tells its charge gives none this time);
  // nullopt for a sled that cannot tell one at all. Serial and keyboard-wedge scanners
  // cannot: their link carries scan data only, and the battery queries of the vendor
  // sleds' own libraries have no counterpart on it.
  virtual std::optional<int> batteryPercent() const { return std::nullopt; }
  virtual MorScannerInfo info() const { return {}; }
  const std::string& lastError() const { return lastError_; }

  Events events;

 protected:
  std::string lastError_;
};

// One line of scanner output: a magnetic-stripe read when the whole line is made of
// sentinel-framed tracks ("%...?" track 1, ";...?" track 2 then 3, "+...?" track 3),
// each track kept with its sentinels; otherwise a barcode.
std::optional<MorMagStripeScanNotificationData> MorParseMagStripeLine(const std::string& line);

// Splits scanner output into lines at CR, LF or CR LF; keeps an unfinished line.
class MorScanLineBuffer {
 public:
  // A device that never ends its line (noise, a wrong baud rate) cannot grow the buffer
  // without bound: a line this long is handed on as it stands.
  static constexpr size_t kMaxLine = 4096;

  std::vector<std::string> feed(const char* data, size_t length);
  const std::string& pending() const { return pending_; }

 private:
  std::string pending_;
  bool lastWasCR_ = false;
};

// Turns the key events of a keyboard-wedge scanner (evdev codes, value 1 press, 2
// repeat, 0 release) into text with a US layout; Enter ends a scan.
class MorWedgeDecoder {
 public:
  // The finished scan when this event ends one.
  std::optional<std::string> feed(uint16_t code, int32_t value);

 private:
  std::string text_;
  bool leftShift_ = false, rightShift_ = false;
};

// A serial-port scanner. The line end ends each read.
class MorSerialSled : public MorScannerSled {
 public:
  explicit MorSerialSled(std::string portPath, std::string protocol = {});
  ~MorSerialSled() override;
  std::string protocol() const override { return protocol_; }
  bool start() override;
  void stop() override;
  bool connected() const override;
  MorScannerInfo info() const override;
  const std::string& portPath() const { return path_; }

 private:
  void readAvailable();
  void deliver(const std::string& line);
  struct Port;
  std::string path_;
  std::string protocol_;
  std::unique_ptr<Port> port_;
  MorScanLineBuffer lines_;
};

// A keyboard-wedge scanner on an evdev device, grabbed so its keys reach no other program.
class MorWedgeSled : public MorScannerSled {
 public:
  explicit MorWedgeSled(std::string devicePath);
  ~MorWedgeSled() override;
  std::string protocol() const override { return "evdev:" + path_; }
  const std::string& devicePath() const { return path_; }
  bool start() override;
  void stop() override;
  bool connected() const override { return fd_ >= 0; }
  MorScannerInfo info() const override;

 private:
  void readAvailable();
  struct Watch;
  std::string path_;
  int fd_ = -1;
  std::string name_;
  std::unique_ptr<Watch> watch_;
  MorWedgeDecoder decoder_;
};

// The serial scanners attached now: the device nodes of the USB CDC-ACM ports the kernel
// lists under sysRoot/class/tty, sorted. Reads only that one folder (a look at every
// serial port's udev properties took 17 to 30 ms).
std::vector<std::string> MorSerialScannerPorts(const std::string& sysRoot = "/sys");

// USB vendors whose keyboard-wedge devices are barcode scanners (a keyboard is never
// taken for one by guess), as usb.ids (the usb.ids package, /usr/share/misc/usb.ids) names
// them; none of them makes ordinary keyboards:
//   0c2e  Metrologic Instruments                    (Honeywell's scanners: Voyager, Xenon)
//   0536  Hand Held Products (Welch Allyn, Inc.)    (Honeywell's imagers)
//   05e0  Symbol Technologies                       (Zebra's scanners)
//   05f9  PSC Scanning, Inc.                        (Datalogic Gryphon, Magellan)
//   080c  Datalogic S.p.A.                          (Datalogic Gryphon D120, M100)
//   065a  Optoelectronics Co., Ltd                  (Opticon)
//   1eab  Fujian Newland Computer Co., Ltd          (Newland)
// A site with other scanners lists its own in the setting "scannerWedgeVendors".
inline constexpr uint16_t kMorScannerUsbVendors[] = {0x0c2e, 0x0536, 0x05e0, 0x05f9, 0x080c, 0x065a, 0x1eab};

// The vendors of the setting "scannerWedgeVendors" (hexadecimal ids, "0x" optional,
// separated by commas or blanks; an entry that is not one is traced and left out), or
// kMorScannerUsbVendors when the setting is empty.
std::vector<uint16_t> MorWedgeScannerVendors(const std::string& setting);

// The evdev devices ("/dev/input/eventN") of the keyboard-wedge scanners attached now:
// those whose USB vendor is one of vendors (read from sysRoot's class/input), and the
// device the person chose (the setting "scannerWedgeDevice") when it exists.
std::vector<std::string> MorWedgeScannerDevices(const std::string& sysRoot = "/sys", const std::string& chosen = {},
                                                const std::vector<uint16_t>& vendors = MorWedgeScannerVendors({}));

// A pseudo-terminal pair that stands for a serial scanner: the sled side is a
// MorSerialSled over the pair's terminal end; scan() and swipe() write as a scanner would.
class MorSimulatedSled {
 public:
  explicit MorSimulatedSled(std::string protocol, std::string lineEnd = "\r");
  ~MorSimulatedSled();
  MorSimulatedSled(const MorSimulatedSled&) = delete;
  MorSimulatedSled& operator=(const MorSimulatedSled&) = delete;

  bool valid() const { return master_ >= 0; }
  const std::string& terminalPath() const { return terminal_; }
  // A new serial sled over the terminal end (the hub owns it).
  std::unique_ptr<MorSerialSled> makeSled() const;
  bool scan(const std::string& barcode);
  bool swipe(const MorMagStripeScanNotificationData& tracks);
  bool writeRaw(const std::string& bytes);
  // Closes the scanner end, as when the cable is pulled.
  void unplug();

 private:
  std::string protocol_;
  std::string lineEnd_;
  int master_ = -1;
  std::string terminal_;
};

}  // namespace bv
