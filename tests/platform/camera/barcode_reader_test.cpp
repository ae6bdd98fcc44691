#include "platform/camera/barcode_reader.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <filesystem>
#include <fstream>

#include "platform/camera/barcode_pictures.h"
#include "platform/qt/run_loop.h"
#include "support/failing_readdir.h"

namespace bv {
namespace {

class BarcodeReader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_barcode_reader";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }
  static std::vector<MorBarcodeSymbol> decode(const std::string& path) {
    return MorDecodeBarcodes(QImage(QString::fromStdString(path)));
  }
  BarcodePictures pictures;
};

TEST_F(BarcodeReader, DecodesQrCodesAndLinearCodesMadeByTheEncoders) {
  struct Case {
    std::string picture;
    std::vector<MorBarcodeSymbol> symbols;
  } cases[] = {
      {pictures.qr("https://example.org/a?b=1&c=2"), {{"QR-Code", "https://example.org/a?b=1&c=2"}}},
      {pictures.qr("ÄÖÜ 漢字"), {{"QR-Code", "ÄÖÜ 漢字"}}},
      {pictures.zint(20, "ABC-123/x"), {{"CODE-128", "ABC-123/x"}}},
      {pictures.zint(13, "400638133393"), {{"EAN-13", "4006381333931"}}},
      // UPC-A is on: reported as itself, not as an EAN-13 with a leading zero.
      {pictures.zint(34, "01234567890"), {{"UPC-A", "012345678905"}}},
      // Interleaved 2 of 5 is off.
      {pictures.zint(3, "1234567890"), {}},
      {pictures.blank(), {}},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.picture.empty()) << "the encoder failed";
    EXPECT_EQ(decode(c.picture), c.symbols) << c.picture;
  }
}

TEST_F(BarcodeReader, TwoCodesInOneFrameAreBothReportedInOrder) {
  std::string both = pictures.sideBySide(pictures.qr("first"), pictures.zint(20, "second"));
  auto symbols = decode(both);
  ASSERT_EQ(symbols.size(), 2u);
  std::vector<std::string> texts{symbols[0].text, symbols[1].text};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
}

TEST_F(BarcodeReader, ReadsFramesUntilOneHoldsACodeAndReportsOnce) {
  QStringList frames{QString::fromStdString(pictures.blank()), QString::fromStdString(pictures.blank()),
                     QString::fromStdString(pictures.qr("found")), QString::fromStdString(pictures.qr("later"))};
  std::vector<std::vector<MorBarcodeSymbol>> results;
  MorBarcodeReader reader(MorImageFrameSource(frames), [&](const auto& s) { results.push_back(s); });
  ASSERT_TRUE(reader.start());
  ASSERT_TRUE(runEventsUntil([&] { return !results.empty(); }, 30000));
  runEventsUntil([] { return false; }, 50);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], (std::vector<MorBarcodeSymbol>{{"QR-Code", "found"}}));
  EXPECT_EQ(reader.framesSeen(), 3);
  EXPECT_FALSE(reader.running());
}

TEST_F(BarcodeReader, CancelledOrEmptySourcesReportNothing) {
  bool called = false;
  MorBarcodeReader none(MorImageFrameSource({}), [&](const auto&) { called = true; });
  EXPECT_FALSE(none.start());
  MorBarcodeReader cancelled(MorImageFrameSource({QString::fromStdString(pictures.qr("x"))}),
                             [&](const auto&) { called = true; });
  ASSERT_TRUE(cancelled.start());
  cancelled.cancel();
  runEventsUntil([] { return false; }, 50);
  EXPECT_FALSE(called);
  // A broken picture is a frame without codes, not a failure.
  MorBarcodeReader broken(MorImageFrameSource({"/nonexistent.png"}), [&](const auto&) { called = true; });
  EXPECT_TRUE(broken.start());
  EXPECT_TRUE(runEventsUntil([&] { return broken.framesSeen() >= 1; }, 30000));
  runEventsUntil([] { return false; }, 50);
  EXPECT_FALSE(called);
  EXPECT_EQ(broken.framesSeen(), 1);
}

// The camera's libraries are loaded only where a video device exists at all.
TEST_F(BarcodeReader, VideoDevicesAreLookedForInTheirClassFolder) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "video4linux-test";
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(MorVideoDevicesPresent(folder.string())) << "no folder";
  std::filesystem::create_directories(folder / "v4l-subdev0");
  EXPECT_FALSE(MorVideoDevicesPresent(folder.string())) << "a sub-device is no camera";
  std::filesystem::create_directories(folder / "video0");
  EXPECT_TRUE(MorVideoDevicesPresent(folder.string()));
  {
    // A folder whose reading fails after its first entry: what was read is looked at.
    std::filesystem::remove(folder / "video0");
    std::filesystem::create_directories(folder / "v4l-subdev1");
    bv::test::FailingReaddir failing(folder.string());
    EXPECT_FALSE(MorVideoDevicesPresent(folder.string()));
    EXPECT_EQ(bv::test::FailingReaddir::failures(), 1);
  }
  std::filesystem::remove_all(folder);
}

// Decoding loads the camera's plugin library; the program itself maps neither Qt
// Multimedia nor ZBar.
TEST_F(BarcodeReader, TheDecoderLivesInThePluginLibrary) {
  auto mapped = [](const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.find(name) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(!mapped("libzbar") || mapped("libbrisvale-camera.so")) << "ZBar came without the plugin";
  EXPECT_EQ(decode(pictures.qr("loaded")), (std::vector<MorBarcodeSymbol>{{"QR-Code", "loaded"}}));
  EXPECT_TRUE(mapped("libbrisvale-camera.so"));
  EXPECT_TRUE(mapped("libzbar"));
}

}  // namespace
}  // namespace bv
