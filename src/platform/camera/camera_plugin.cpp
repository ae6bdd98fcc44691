#include <zbar.h>

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <cstring>

#include "platform/camera/camera_plugin.h"

namespace bv {
namespace {

using namespace zbar;  // the C interface sits in this namespace under C++

std::vector<MorBarcodeSymbol> decode(const QImage& frame) {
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

bool cameraAvailable() { return !QMediaDevices::videoInputs().isEmpty(); }

class CameraSource : public MorBarcodeFrameSource {
 public:
  bool start(Frame frame) override {
    if (!cameraAvailable()) return false;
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

std::unique_ptr<MorBarcodeFrameSource> cameraSource() { return std::make_unique<CameraSource>(); }

}  // namespace
}  // namespace bv

extern "C" __attribute__((visibility("default"))) const bv::MorCameraPlugin* bv_camera_plugin_v1() {
  static const bv::MorCameraPlugin plugin{bv::decode, bv::cameraAvailable, bv::cameraSource};
  return &plugin;
}
