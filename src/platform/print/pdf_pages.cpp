#include "platform/print/pdf_pages.h"

#include <algorithm>

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "lib/os/places.h"
#include "lib/util/strings.h"

namespace bv {
namespace {

// The bundle's fixed-pitch face (its "Lucida Console"), else the system's fixed font.
QFont printFont() {
  static const QString family = [] {
    QString path = QString::fromStdString(bundle_dir() + "/fonts/truetype/lucon.ttf");
    int id = QFontDatabase::addApplicationFont(path);
    QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return families.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family() : families.first();
  }();
  QFont font(family);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setKerning(false);
  return font;
}

QString qtext(const std::u32string& line) {
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(line.data()), static_cast<qsizetype>(line.size()));
}

void setUpWriter(QPdfWriter& writer, const std::string& title) {
  writer.setTitle(QString::fromStdString(title));
  writer.setCreator("Brisvale");
  writer.setResolution(72);  // one unit a point
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36)));
}

// A picture scaled to the page's width keeping its shape (to its height when that would
// be too tall), at the page's top left.
void drawImage(QPainter& painter, const QImage& image, const QRectF& page) {
  if (image.isNull() || image.width() <= 0) return;
  double scale = page.width() / image.width();
  if (image.height() * scale > page.height()) scale = page.height() / image.height();
  painter.drawImage(QRectF(page.topLeft(), QSizeF(image.width() * scale, image.height() * scale)), image);
}

}  // namespace

bool paintPrintDocument(const PrintDocument& document, QPagedPaintDevice& device, int fromPage, int toPage) {
  QPainter painter(&device);
  if (!painter.isActive()) return false;
  const QRectF page(0, 0, device.width(), device.height());
  if (document.image) {
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(document.imageBytes.data()),
                                    static_cast<int>(document.imageBytes.size()));
    drawImage(painter, image, page);
    return painter.end();
  }
  const int lines = document.lines > 0 ? document.lines : 65;
  const int columns = document.columns > 0 ? document.columns : 80;
  QFont font = printFont();
  // The largest size at which the page's lines and columns fit, never below the floor.
  double size = printFontSize(page.height() / lines, [&](double points) {
    font.setPointSizeF(points);
    QFontMetricsF m(font, &device);
    return m.lineSpacing() * lines > page.height() || m.horizontalAdvance(QString(columns, QLatin1Char('X'))) > page.width();
  });
  font.setPointSizeF(size);
  painter.setFont(font);
  painter.setPen(Qt::black);
  QFontMetricsF m(font, &device);
  const double cell = m.horizontalAdvance(QLatin1Char('X'));
  const double top = std::max(0.0, (page.height() - m.lineSpacing() * lines) / 2);
  const int count = static_cast<int>(document.pages.size());
  const int first = std::max(1, fromPage);
  const int last = toPage > 0 ? std::min(toPage, count) : count;
  for (int n = first; n <= last; ++n) {
    if (n != first) device.newPage();
    const PrintPage& p = document.pages[static_cast<size_t>(n - 1)];
    for (size_t i = 0; i < p.lines.size(); ++i) {
      double y = top + m.lineSpacing() * static_cast<double>(i) + m.ascent();
      // Each character in its column, so the layout holds whatever the font's
      // fallback for a character does to its width.
      const std::u32string& line = p.lines[i];
      size_t start = 0;
      while (start < line.size()) {
        while (start < line.size() && line[start] == U' ') ++start;
        size_t end = start;
        while (end < line.size() && line[end] != U' ') ++end;
        if (end > start) painter.drawText(QPointF(cell * static_cast<double>(start), y), qtext(line.substr(start, end - start)));
        start = end;
      }
    }
  }
  return painter.end();
}

std::string renderPrintPdf(const PrintDocument& document, int fromPage, int toPage) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    setUpWriter(writer, document.name);
    if (!paintPrintDocument(document, writer, fromPage, toPage)) return {};
  }
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string encodeScreenImage(const std::string& png, int type) {
  QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()));
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (type == 2) {
    if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 100)) return {};
  } else {
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(image.width(), image.height()), QPageSize::Point),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    if (!painter.isActive()) return {};
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
  }
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace bv
