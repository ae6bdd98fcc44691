// The camera reader's plugin library ("libbrisvale-camera.so" beside the program): the
// camera through Qt Multimedia and the decoder ZBar, which together bring some forty
// libraries (sound servers, codecs, video capture). barcode_reader.cpp loads it the first
// time a frame is decoded or the camera is looked for, so a start maps none of them.
#pragma once

#include <memory>
#include <vector>

#include "platform/camera/barcode_reader.h"

namespace bv {

struct MorCameraPlugin {
  std::vector<MorBarcodeSymbol> (*decode)(const QImage& frame);
  bool (*cameraAvailable)();
  std::unique_ptr<MorBarcodeFrameSource> (*cameraSource)();
};

inline constexpr const char* kCameraPluginLibrary = "libbrisvale-camera.so";
// extern "C" const MorCameraPlugin* bv_camera_plugin_v1();
inline constexpr const char* kCameraPluginEntry = "bv_camera_plugin_v1";

}  // namespace bv
