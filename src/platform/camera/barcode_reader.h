// The camera barcode reader: frames from a source (the camera, or picture files in
// tests and on machines without one) decoded by ZBar until a frame yields symbols.
//
// Everything runs on the thread of the QGuiApplication.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QStringList>

namespace bv {

struct MorBarcodeSymbol {
  std::string type;  // ZBar's name of the symbology ("QR-Code", "EAN-13", "UPC-A" ...)
  std::string text;
  bool operator==(const MorBarcodeSymbol&) const = default;
};

// The decoder's settings: Interleaved 2 of 5 off and UPC-A on, the rest ZBar's defaults.
std::vector<MorBarcodeSymbol> MorDecodeBarcodes(const QImage& frame);

// Where frames come from.
class MorBarcodeFrameSource {
 public:
  using Frame = std::function<void(const QImage&)>;
  virtual ~MorBarcodeFrameSource() = default;
  // Starts delivering frames; false when the source cannot (no camera, no file).
  virtual bool start(Frame frame) = 0;
  virtual void stop() = 0;
};

// Whether the machine has a camera; camera scanning is off without one. Without any
// video device (the folder of video4linux devices empty or missing) the answer is no at
// once; otherwise Qt Multimedia's list of cameras decides.
bool MorCameraAvailable();
// Whether the folder (sysfs's video4linux class) holds a video device.
bool MorVideoDevicesPresent(const std::string& classFolder = "/sys/class/video4linux");
// The default camera's frames.
std::unique_ptr<MorBarcodeFrameSource> MorCameraFrameSource();
// The pictures of the files, one frame each, in order, from the event loop.
std::unique_ptr<MorBarcodeFrameSource> MorImageFrameSource(QStringList paths);

// One scan: decodes frames until one yields symbols, then reports them once and stops.
class MorBarcodeReader {
 public:
  using Result = std::function<void(const std::vector<MorBarcodeSymbol>&)>;
  MorBarcodeReader(std::unique_ptr<MorBarcodeFrameSource> source, Result result);
  ~MorBarcodeReader();
  bool start();
  // Stops without a result.
  void cancel();
  bool running() const { return running_; }
  int framesSeen() const { return frames_; }

 private:
  std::unique_ptr<MorBarcodeFrameSource> source_;
  Result result_;
  bool running_ = false;
  int frames_ = 0;
};

}  // namespace bv
