// Pictures of barcodes made for a test by qrencode and zint, in a folder that lives as
// long as the object.
#pragma once

#include <cstdlib>
#include <string>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace bv {

class BarcodePictures {
 public:
  // A QR code of the text; empty path when qrencode failed.
  std::string qr(const std::string& text) {
    std::string path = next();
    return run(std::string(BV_QRENCODE) + " -s 6 -m 4 -o " + path + " " + quote(text)) ? path : "";
  }
  // A zint symbology (20 Code 128, 13 EAN-13, 34 UPC-A, 3 Interleaved 2 of 5).
  std::string zint(int symbology, const std::string& data) {
    std::string path = next();
    return run(std::string(BV_ZINT) + " -b " + std::to_string(symbology) + " --scale=3 --whitesp=10 --vwhitesp=10 -o " +
               path + " -d " + quote(data))
               ? path
               : "";
  }
  // The two pictures side by side on white.
  std::string sideBySide(const std::string& a, const std::string& b) {
    QImage left(QString::fromStdString(a)), right(QString::fromStdString(b));
    QImage both(left.width() + right.width() + 40, std::max(left.height(), right.height()), QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, left);
    p.drawImage(left.width() + 40, 0, right);
    p.end();
    std::string path = next();
    return both.save(QString::fromStdString(path)) ? path : "";
  }
  // A white picture with no code in it.
  std::string blank() {
    QImage white(200, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    std::string path = next();
    return white.save(QString::fromStdString(path)) ? path : "";
  }

 private:
  std::string next() { return dir_.path().toStdString() + "/code" + std::to_string(count_++) + ".png"; }
  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  QTemporaryDir dir_;
  int count_ = 0;
};

}  // namespace bv
