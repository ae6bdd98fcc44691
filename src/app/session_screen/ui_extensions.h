// Small additions the screens share: platform colours from the graphics layer's
// 0x00BBGGRR values, darkened colours, and the widget holding the keyboard focus in a
// tree of widgets.
#pragma once

#include <QColor>
#include <cstdint>

class QWidget;

namespace bv {

// Red from bits 0-7, green 8-15, blue 16-23; opaque; the top byte is ignored.
QColor colorWithCOLORREF(uint32_t colorref);
// Red, green and blue multiplied by the factor, alpha kept.
QColor colorByDarkeningColor(const QColor& colour, double factor = 0.5);
// The widget of the tree that has the keyboard focus (the root first, then its
// children depth first), or null.
QWidget* findFirstResponder(QWidget* root);

}  // namespace bv
