// Pictures of the session screen compared with the PNGs kept beside the tests, at a
// small tolerance. BV_UPDATE_PICTURES=1 writes the reference instead, for a person to
// look at and keep.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace bv::test {

// The widget as it looks once it has settled: Qt fades some parts in (a line edit's clear
// button), so a grab taken too soon depends on the machine's load. Grabs until three in a
// row are the same (ten seconds at most, for a screen that never settles).
inline QImage settledGrab(QWidget& widget) {
  QElapsedTimer clock;
  clock.start();
  QCoreApplication::processEvents();
  QImage last = widget.grab().toImage();
  int same = 0;
  while (same < 2 && clock.elapsed() < 10000) {
    QThread::msleep(40);
    QCoreApplication::processEvents();
    QImage next = widget.grab().toImage();
    same = next == last ? same + 1 : 0;
    last = std::move(next);
  }
  return last;
}

inline void expectPicture(const QImage& picture, const std::string& name) {
  QImage grab = picture.convertToFormat(QImage::Format_RGB32);
  const std::string reference = std::string(BV_TEST_DATA) + "/" + name + ".png";
  if (getenv("BV_UPDATE_PICTURES")) grab.save(QString::fromStdString(reference));
  QImage expected = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(expected.size(), grab.size()) << name;
  int differing = 0;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x) {
      QRgb p = grab.pixel(x, y), q = expected.pixel(x, y);
      differing += std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                   std::abs(qBlue(p) - qBlue(q)) > 8;
    }
  EXPECT_LE(differing, grab.width() * grab.height() / 500) << name;
  // What was drawn, to set beside the reference when they differ.
  if (differing > grab.width() * grab.height() / 500)
    grab.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/" + name + "-differs.png"));
}

}  // namespace bv::test
