#include "app/session_screen/ui_extensions.h"

#include <QWidget>

namespace bv {

QColor colorWithCOLORREF(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QColor colorByDarkeningColor(const QColor& colour, double factor) {
  return QColor::fromRgbF(static_cast<float>(colour.redF() * factor), static_cast<float>(colour.greenF() * factor),
                          static_cast<float>(colour.blueF() * factor), colour.alphaF());
}

QWidget* findFirstResponder(QWidget* root) {
  if (!root) return nullptr;
  if (root->hasFocus()) return root;
  for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (QWidget* found = findFirstResponder(child)) return found;
  return nullptr;
}

}  // namespace bv
