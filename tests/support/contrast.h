// The contrast of colours as WCAG reckons it, and of a focus mark read in two pictures;
// Qt's picture types only, for the tests of screens and of X screenshots alike.
#pragma once

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace bv::test {

inline double luminanceOf(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double contrastOf(QRgb a, QRgb b) {
  const double x = luminanceOf(a), y = luminanceOf(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// How far a focus mark stands out, read in two pictures of the same place, without the
// focus and with it: on each side of the marked rectangle (the control, a list's current
// row), at its middle, the strongest change of one pixel against the same pixel before,
// within 4 pixels either side of the edge; the weakest of the four sides. A ring a person
// sees on every side stands 3:1 (WCAG's level for a focus mark).
inline double focusMarkContrast(const QImage& unfocused, const QImage& focused, QRect marked) {
  auto strongest = [&](QPoint from, QPoint step) {
    double best = 1;
    for (int i = -4; i <= 4; ++i) {
      const QPoint at = from + step * i;
      if (focused.rect().contains(at) && unfocused.rect().contains(at))
        best = std::max(best, contrastOf(focused.pixel(at), unfocused.pixel(at)));
    }
    return best;
  };
  const QPoint middle = marked.center();
  return std::min({strongest({marked.left(), middle.y()}, {1, 0}), strongest({marked.right(), middle.y()}, {1, 0}),
                   strongest({middle.x(), marked.top()}, {0, 1}), strongest({middle.x(), marked.bottom()}, {0, 1})});
}

}  // namespace bv::test
