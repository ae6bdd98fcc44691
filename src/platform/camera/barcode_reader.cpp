#include "platform/camera/barcode_reader.h"

#include <QTimer>
#include <filesystem>

#include "lib/os/driver.h"
#include "platform/camera/camera_plugin.h"
#include "platform/trace/platform_trace.h"

namespace bv {

namespace {

// The plugin's table, loaded on first use; null when the plugin is missing (no camera
// and nothing decoded then, as on a machine without either).
const MorCameraPlugin* cameraPlugin() {
  using Entry = const MorCameraPlugin* (*)();
  static const MorCameraPlugin* plugin = [] {
    auto entry = reinterpret_cast<Entry>(LoadPluginEntry(kCameraPluginLibrary, kCameraPluginEntry));
    return entry ? entry() : nullptr;
  }();
  return plugin;
}

}  // namespace

std::vector<MorBarcodeSymbol> MorDecodeBarcodes(const QImage& frame) {
  if (frame.isNull()) return {};
  const MorCameraPlugin* plugin = cameraPlugin();
  return plugin ? plugin->decode(frame) : std::vector<MorBarcodeSymbol>{};
}

bool MorVideoDevicesPresent(const std::string& classFolder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(classFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("video", 0) == 0) return true;
  return false;
}

bool MorCameraAvailable() {
  // Qt Multimedia's back end is some forty libraries: not loaded where no camera can be.
  if (!MorVideoDevicesPresent()) return false;
  const MorCameraPlugin* plugin = cameraPlugin();
  return plugin && plugin->cameraAvailable();
}

namespace {

class ImageSource : public MorBarcodeFrameSource {
 public:
  explicit ImageSource(QStringList paths) : paths_(std::move(paths)) {}
  ~ImageSource() override { stop(); }
  bool start(Frame frame) override {
    if (paths_.isEmpty()) return false;
    frame_ = std::move(frame);
    next_ = 0;
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
      if (next_ >= paths_.size()) {
        timer_->stop();
        return;
      }
      QImage image(paths_[next_++]);
      frame_(image);  // may stop this source
    });
    timer_->start(0);
    return true;
  }
  void stop() override {
    if (!timer_) return;
    // Stopped now: a deferred deletion may wait past this source's end, and a running
    // timer would deliver frames to it until then.
    timer_->stop();
    timer_.release()->deleteLater();  // it may be inside its own signal
  }

 private:
  QStringList paths_;
  Frame frame_;
  qsizetype next_ = 0;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace

std::unique_ptr<MorBarcodeFrameSource> MorCameraFrameSource() {
  const MorCameraPlugin* plugin = cameraPlugin();
  return plugin ? plugin->cameraSource() : nullptr;
}

std::unique_ptr<MorBarcodeFrameSource> MorImageFrameSource(QStringList paths) {
  return std::make_unique<ImageSource>(std::move(paths));
}

MorBarcodeReader::MorBarcodeReader(std::unique_ptr<MorBarcodeFrameSource> source, Result result)
    : source_(std::move(source)), result_(std::move(result)) {}

MorBarcodeReader::~MorBarcodeReader() { cancel(); }

bool MorBarcodeReader::start() {
  if (running_ || !source_) return running_;
  running_ = source_->start([this](const QImage& frame) {
    if (!running_) return;
    ++frames_;
    auto symbols = MorDecodeBarcodes(frame);
    if (symbols.empty()) return;
    running_ = false;
    source_->stop();
    for (const auto& s : symbols)
      platform_trace(kPlatformTraceScanner, "camera: %s [%s]\n", s.type.c_str(), s.text.c_str());
    if (result_) result_(symbols);  // may destroy this reader: nothing after
  });
  return running_;
}

void MorBarcodeReader::cancel() {
  if (!running_) return;
  running_ = false;
  source_->stop();
}

}  // namespace bv
