#include "platform/camera/barcode_reader.h"

#include <zbar.h>

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <cstring>

#include "platform/trace/platform_trace.h"

namespace bv {

using namespace zbar;  // the C interface sits in this namespace under C++

std::vector<MorBarcodeSymbol> MorDecodeBarcodes(const QImage& frame) {
  std::vector<MorBarcodeSymbol> symbols;
  if (frame.isNull()) return symbols;
  QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
  const int w = grey.width(), h = grey.height();
  // ZBar wants tightly packed rows; a QImage's rows are padded to 4 bytes.
  std::vector<unsigned char> pixels(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) std::memcpy(pixels.data() + size_t(y) * size_t(w), grey.constScanLine(y), size_t(w));

  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner, ZBAR_I25, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_UPCA, ZBAR_CFG_ENABLE, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, unsigned(w), unsigned(h));
  zbar_image_set_data(image, pixels.data(), pixels.size(), nullptr);  // we keep the pixels
  if (zbar_scan_image(scanner, image) > 0) {
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
      unsigned length = zbar_symbol_get_data_length(s);
      symbols.push_back({zbar_get_symbol_name(zbar_symbol_get_type(s)), std::string(zbar_symbol_get_data(s), length)});
    }
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return symbols;
}

bool MorCameraAvailable() { return !QMediaDevices::videoInputs().isEmpty(); }

namespace {

class CameraSource : public MorBarcodeFrameSource {
 public:
  bool start(Frame frame) override {
    if (!MorCameraAvailable()) return false;
    camera_ = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    session_.setCamera(camera_.get());
    session_.setVideoSink(&sink_);
    QObject::connect(&sink_, &QVideoSink::videoFrameChanged, [frame](const QVideoFrame& f) { frame(f.toImage()); });
    camera_->start();
    return true;
  }
  void stop() override {
    QObject::disconnect(&sink_, nullptr, nullptr, nullptr);
    if (camera_) camera_->stop();
    session_.setCamera(nullptr);
    camera_.reset();
  }
  ~CameraSource() override { stop(); }

 private:
  QMediaCaptureSession session_;
  QVideoSink sink_;
  std::unique_ptr<QCamera> camera_;
};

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
    if (timer_) timer_.release()->deleteLater();  // it may be inside its own signal
  }

 private:
  QStringList paths_;
  Frame frame_;
  qsizetype next_ = 0;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace

std::unique_ptr<MorBarcodeFrameSource> MorCameraFrameSource() { return std::make_unique<CameraSource>(); }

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
