#include "platform/scanner/scanner_sled.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>

#include "platform/trace/platform_trace.h"

namespace bv {

// ---------------------------------------------------------------------------
// Lines and tracks

std::optional<MorMagStripeScanNotificationData> MorParseMagStripeLine(const std::string& line) {
  if (line.empty() || (line[0] != '%' && line[0] != ';' && line[0] != '+')) return std::nullopt;
  MorMagStripeScanNotificationData tracks;
  size_t at = 0;
  while (at < line.size()) {
    char start = line[at];
    size_t end = line.find('?', at + 1);
    if (end == std::string::npos) return std::nullopt;
    std::string track = line.substr(at, end - at + 1);
    if (start == '%' && !tracks.track1 && !tracks.track2 && !tracks.track3) {
      tracks.track1 = track;
    } else if (start == ';' && !tracks.track2 && !tracks.track3) {
      tracks.track2 = track;
    } else if ((start == ';' || start == '+') && !tracks.track3) {
      tracks.track3 = track;
    } else {
      return std::nullopt;  // out of order or a fourth track: not a card
    }
    at = end + 1;
  }
  return tracks;
}

std::vector<std::string> MorScanLineBuffer::feed(const char* data, size_t length) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < length; ++i) {
    char c = data[i];
    if (c == '\n' && lastWasCR_) {  // the LF of a CR LF
      lastWasCR_ = false;
      continue;
    }
    lastWasCR_ = c == '\r';
    if (c == '\r' || c == '\n') {
      if (!pending_.empty()) lines.push_back(std::move(pending_));
      pending_.clear();
    } else {
      pending_ += c;
      if (pending_.size() >= kMaxLine) {
        lines.push_back(std::move(pending_));
        pending_.clear();
      }
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Keyboard wedge

namespace {

struct WedgeKey {
  uint16_t code;
  char plain, shifted;
};

// The keys a scanner in US layout sends.
constexpr WedgeKey kWedgeKeys[] = {
    {KEY_1, '1', '!'}, {KEY_2, '2', '@'}, {KEY_3, '3', '#'}, {KEY_4, '4', '$'}, {KEY_5, '5', '%'},
    {KEY_6, '6', '^'}, {KEY_7, '7', '&'}, {KEY_8, '8', '*'}, {KEY_9, '9', '('}, {KEY_0, '0', ')'},
    {KEY_MINUS, '-', '_'}, {KEY_EQUAL, '=', '+'}, {KEY_Q, 'q', 'Q'}, {KEY_W, 'w', 'W'},
    {KEY_E, 'e', 'E'}, {KEY_R, 'r', 'R'}, {KEY_T, 't', 'T'}, {KEY_Y, 'y', 'Y'}, {KEY_U, 'u', 'U'},
    {KEY_I, 'i', 'I'}, {KEY_O, 'o', 'O'}, {KEY_P, 'p', 'P'}, {KEY_LEFTBRACE, '[', '{'},
    {KEY_RIGHTBRACE, ']', '}'}, {KEY_A, 'a', 'A'}, {KEY_S, 's', 'S'}, {KEY_D, 'd', 'D'},
    {KEY_F, 'f', 'F'}, {KEY_G, 'g', 'G'}, {KEY_H, 'h', 'H'}, {KEY_J, 'j', 'J'}, {KEY_K, 'k', 'K'},
    {KEY_L, 'l', 'L'}, {KEY_SEMICOLON, ';', ':'}, {KEY_APOSTROPHE, '\'', '"'}, {KEY_GRAVE, '`', '~'},
    {KEY_BACKSLASH, '\\', '|'}, {KEY_Z, 'z', 'Z'}, {KEY_X, 'x', 'X'}, {KEY_C, 'c', 'C'},
    {KEY_V, 'v', 'V'}, {KEY_B, 'b', 'B'}, {KEY_N, 'n', 'N'}, {KEY_M, 'm', 'M'}, {KEY_COMMA, ',', '<'},
    {KEY_DOT, '.', '>'}, {KEY_SLASH, '/', '?'}, {KEY_SPACE, ' ', ' '}, {KEY_TAB, '\t', '\t'},
    {KEY_KP0, '0', '0'}, {KEY_KP1, '1', '1'}, {KEY_KP2, '2', '2'}, {KEY_KP3, '3', '3'},
    {KEY_KP4, '4', '4'}, {KEY_KP5, '5', '5'}, {KEY_KP6, '6', '6'}, {KEY_KP7, '7', '7'},
    {KEY_KP8, '8', '8'}, {KEY_KP9, '9', '9'}, {KEY_KPMINUS, '-', '-'}, {KEY_KPPLUS, '+', '+'},
    {KEY_KPDOT, '.', '.'}, {KEY_KPASTERISK, '*', '*'}, {KEY_KPSLASH, '/', '/'},
};

}  // namespace

std::optional<std::string> MorWedgeDecoder::feed(uint16_t code, int32_t value) {
  if (code == KEY_LEFTSHIFT) {
    leftShift_ = value != 0;
    return std::nullopt;
  }
  if (code == KEY_RIGHTSHIFT) {
    rightShift_ = value != 0;
    return std::nullopt;
  }
  if (value != 1) return std::nullopt;  // releases and auto-repeat type nothing
  if (code == KEY_ENTER || code == KEY_KPENTER) {
    if (text_.empty()) return std::nullopt;
    std::string done = std::move(text_);
    text_.clear();
    return done;
  }
  for (const WedgeKey& k : kWedgeKeys)
    if (k.code == code) {
      text_ += (leftShift_ || rightShift_) ? k.shifted : k.plain;
      break;
    }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Serial back end

struct MorSerialSled::Port {
  QSerialPort serial;
};

MorSerialSled::MorSerialSled(std::string portPath, std::string protocol)
    : path_(std::move(portPath)), protocol_(protocol.empty() ? "serial:" + path_ : std::move(protocol)) {}

MorSerialSled::~MorSerialSled() { stop(); }

bool MorSerialSled::start() {
  if (port_) return true;
  auto port = std::make_unique<Port>();
  port->serial.setPortName(QString::fromStdString(path_));
  if (!port->serial.open(QIODevice::ReadOnly)) {
    lastError_ = path_ + ": " + port->serial.errorString().toStdString();
    platform_trace(kPlatformTraceScannerErrors, "scanner: cannot open %s\n", lastError_.c_str());
    return false;
  }
  // Scanners in serial mode talk 9600 8N1 by default; a CDC-ACM device ignores the rate.
  port->serial.setBaudRate(QSerialPort::Baud9600);
  port->serial.setDataBits(QSerialPort::Data8);
  port->serial.setParity(QSerialPort::NoParity);
  port->serial.setStopBits(QSerialPort::OneStop);
  QObject::connect(&port->serial, &QSerialPort::readyRead, [this] { readAvailable(); });
  QObject::connect(&port->serial, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
    if ((e != QSerialPort::ResourceError && e != QSerialPort::ReadError) || !port_) return;
    platform_trace(kPlatformTraceScanner, "scanner: %s went away\n", path_.c_str());
    if (events.gone) events.gone();
  });
  port_ = std::move(port);
  platform_trace(kPlatformTraceScanner, "scanner: opened %s\n", path_.c_str());
  return true;
}

void MorSerialSled::stop() {
  if (!port_) return;
  auto port = std::move(port_);
  QObject::disconnect(&port->serial, nullptr, nullptr, nullptr);
  port->serial.close();
}

bool MorSerialSled::connected() const { return port_ && port_->serial.isOpen(); }

void MorSerialSled::readAvailable() {
  if (!port_) return;
  QByteArray bytes = port_->serial.readAll();
  for (const std::string& line : lines_.feed(bytes.constData(), size_t(bytes.size()))) {
    deliver(line);
    if (!port_) return;  // a listener stopped the sled
  }
}

void MorSerialSled::deliver(const std::string& line) {
  if (auto tracks = MorParseMagStripeLine(line)) {
    if (events.magStripe) events.magStripe(*tracks);
  } else if (events.barcode) {
    events.barcode(line);
  }
}

MorScannerInfo MorSerialSled::info() const {
  MorScannerInfo info;
  QSerialPortInfo port(QString::fromStdString(path_));
  std::string name = (port.manufacturer() + " " + port.description()).trimmed().toStdString();
  info["kMorScannerDisplayName"] = name.empty() ? path_ : name;
  if (!port.description().isEmpty()) info["kMorScannerModel"] = port.description().toStdString();
  if (!port.serialNumber().isEmpty()) info["kMorScannerSerial"] = port.serialNumber().toStdString();
  return info;
}

std::vector<std::string> MorSerialScannerPorts(const std::string& sysRoot) {
  namespace fs = std::filesystem;
  std::vector<std::string> ports;
  std::error_code ec;
  for (fs::directory_iterator it(sysRoot + "/class/tty", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("ttyACM", 0) == 0) ports.push_back("/dev/" + name);
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}

std::vector<uint16_t> MorWedgeScannerVendors(const std::string& setting) {
  if (setting.find_first_not_of(" ,\t") == std::string::npos)
    return {std::begin(kMorScannerUsbVendors), std::end(kMorScannerUsbVendors)};
  std::vector<uint16_t> vendors;
  size_t at = 0;
  while ((at = setting.find_first_not_of(" ,\t", at)) != std::string::npos) {
    const size_t end = std::min(setting.find_first_of(" ,\t", at), setting.size());
    std::string id = setting.substr(at, end - at);
    at = end;
    const std::string digits = id.rfind("0x", 0) == 0 || id.rfind("0X", 0) == 0 ? id.substr(2) : id;
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      platform_trace(kPlatformTraceScannerErrors, "scanner: \"%s\" in scannerWedgeVendors is not a USB vendor id\n",
                     id.c_str());
      continue;
    }
    vendors.push_back(uint16_t(strtoul(digits.c_str(), nullptr, 16)));
  }
  return vendors;
}

std::vector<std::string> MorWedgeScannerDevices(const std::string& sysRoot, const std::string& chosen,
                                                const std::vector<uint16_t>& vendors) {
  namespace fs = std::filesystem;
  std::vector<std::string> devices;
  std::error_code ec;
  for (fs::directory_iterator it(sysRoot + "/class/input", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& e = *it;
    const std::string name = e.path().filename().string();
    if (name.rfind("event", 0) != 0) continue;
    std::ifstream vendorFile(e.path() / "device" / "id" / "vendor");
    std::string vendor;
    if (!(vendorFile >> vendor)) continue;
    const unsigned long id = strtoul(vendor.c_str(), nullptr, 16);
    if (std::find(vendors.begin(), vendors.end(), id) != vendors.end()) devices.push_back("/dev/input/" + name);
  }
  if (!chosen.empty() && std::find(devices.begin(), devices.end(), chosen) == devices.end() && fs::exists(chosen, ec))
    devices.push_back(chosen);
  std::sort(devices.begin(), devices.end());
  return devices;
}

// ---------------------------------------------------------------------------
// Keyboard-wedge back end

struct MorWedgeSled::Watch {
  QSocketNotifier* notifier = nullptr;
  ~Watch() {
    if (notifier) notifier->deleteLater();  // it may be inside its own signal
  }
};

MorWedgeSled::MorWedgeSled(std::string devicePath) : path_(std::move(devicePath)) {}

MorWedgeSled::~MorWedgeSled() { stop(); }

bool MorWedgeSled::start() {
  if (fd_ >= 0) return true;
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = path_ + ": " + std::strerror(errno);
    platform_trace(kPlatformTraceScannerErrors, "scanner: cannot open %s\n", lastError_.c_str());
    return false;
  }
  if (ioctl(fd, EVIOCGRAB, 1) != 0) {
    lastError_ = path_ + ": cannot take the device for this session: " + std::strerror(errno);
    platform_trace(kPlatformTraceScannerErrors, "scanner: %s\n", lastError_.c_str());
    ::close(fd);
    return false;
  }
  char name[128] = {};
  if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) > 0) name_ = name;
  fd_ = fd;
  watch_ = std::make_unique<Watch>();
  watch_->notifier = new QSocketNotifier(fd_, QSocketNotifier::Read);
  QObject::connect(watch_->notifier, &QSocketNotifier::activated, [this] { readAvailable(); });
  return true;
}

void MorWedgeSled::stop() {
  if (fd_ < 0) return;
  watch_.reset();
  ioctl(fd_, EVIOCGRAB, 0);
  ::close(fd_);
  fd_ = -1;
}

void MorWedgeSled::readAvailable() {
  input_event ev[32];
  for (;;) {
    ssize_t n = ::read(fd_, ev, sizeof ev);
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {  // ENODEV: unplugged
      platform_trace(kPlatformTraceScanner, "scanner: %s went away\n", path_.c_str());
      if (events.gone) events.gone();
      return;
    }
    for (size_t i = 0; i < size_t(n) / sizeof ev[0]; ++i) {
      if (ev[i].type != EV_KEY) continue;
      if (auto text = decoder_.feed(ev[i].code, ev[i].value)) {
        if (events.barcode) events.barcode(*text);
        if (fd_ < 0) return;
      }
    }
  }
}

MorScannerInfo MorWedgeSled::info() const {
  return {{"kMorScannerDisplayName", name_.empty() ? path_ : name_}};
}

// ---------------------------------------------------------------------------
// Simulated sled

MorSimulatedSled::MorSimulatedSled(std::string protocol, std::string lineEnd)
    : protocol_(std::move(protocol)), lineEnd_(std::move(lineEnd)) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return;
  if (grantpt(m) != 0 || unlockpt(m) != 0) {
    ::close(m);
    return;
  }
  const char* name = ptsname(m);
  if (!name) {
    ::close(m);
    return;
  }
  terminal_ = name;
  // Raw on the terminal end, so the bytes arrive as the scanner sent them.
  termios t{};
  if (tcgetattr(m, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(m, TCSANOW, &t);
  }
  master_ = m;
}

MorSimulatedSled::~MorSimulatedSled() { unplug(); }

std::unique_ptr<MorSerialSled> MorSimulatedSled::makeSled() const {
  return std::make_unique<MorSerialSled>(terminal_, protocol_);
}

bool MorSimulatedSled::writeRaw(const std::string& bytes) {
  if (master_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool MorSimulatedSled::scan(const std::string& barcode) { return writeRaw(barcode + lineEnd_); }

bool MorSimulatedSled::swipe(const MorMagStripeScanNotificationData& tracks) {
  return writeRaw(tracks.track1.value_or("") + tracks.track2.value_or("") + tracks.track3.value_or("") + lineEnd_);
}

void MorSimulatedSled::unplug() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

}  // namespace bv
