// The desktop colour schemes the screens are drawn under in tests, and a reading of a
// picture's text against its ground. The light scheme is the style's own palette; the
// dark one is qt6ct's "darker" scheme, the colours a desktop without KDE gives Qt programs
// when a person picks a dark look. Set as the application's palette before the widgets
// are made, as a platform theme sets it.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/contrast.h"

namespace bv::test {

inline QPalette lightDesktopPalette() { return QApplication::style()->standardPalette(); }

// qt6ct's colors/darker.conf, its roles in QPalette's order (WindowText, Button, Light,
// Midlight, Dark, Mid, Text, BrightText, ButtonText, Base, Window, Shadow, Highlight,
// HighlightedText, Link, LinkVisited, AlternateBase, NoRole, ToolTipBase, ToolTipText,
// PlaceholderText); disabled text is grey.
inline QPalette darkDesktopPalette() {
  static const unsigned kActive[] = {0xffffffff, 0xff424245, 0xff979797, 0xff5e5c5b, 0xff302f2e, 0xff4a4947, 0xffffffff,
                                     0xffffffff, 0xffffffff, 0xff3d3d3d, 0xff222020, 0xffe7e4e0, 0xff12608a, 0xfff9f9f9,
                                     0xff0986d3, 0xffa70b06, 0xff5c5b5a, 0xffffffff, 0xff3f3f36, 0xffffffff, 0x80ffffff};
  QPalette p;
  for (int role = 0; role < 21; ++role) {
    if (role == QPalette::NoRole) continue;
    const QColor c = QColor::fromRgba(kActive[role]);
    p.setColor(QPalette::Active, QPalette::ColorRole(role), c);
    p.setColor(QPalette::Inactive, QPalette::ColorRole(role), c);
    p.setColor(QPalette::Disabled, QPalette::ColorRole(role), c);
  }
  for (QPalette::ColorRole dimmed : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
    p.setColor(QPalette::Disabled, dimmed, QColor(0x80, 0x80, 0x80));
  return p;
}

struct DesktopScheme {
  const char* name;  // "light" or "dark", for picture names
  QPalette (*palette)();
};
inline const DesktopScheme kDesktopSchemes[] = {{"light", lightDesktopPalette}, {"dark", darkDesktopPalette}};

// The scheme as the application's palette while it lives (the platform theme's part).
class ScopedDesktopScheme {
 public:
  explicit ScopedDesktopScheme(const DesktopScheme& scheme) { QApplication::setPalette(scheme.palette()); }
  ~ScopedDesktopScheme() { QApplication::setPalette(lightDesktopPalette()); }
  ScopedDesktopScheme(const ScopedDesktopScheme&) = delete;
  ScopedDesktopScheme& operator=(const ScopedDesktopScheme&) = delete;
};

// How well a piece of text reads in a picture: in the rectangle it is drawn in, its
// ground is the commonest colour and its text the colour that stands furthest from it.
inline double textContrastIn(const QImage& picture, QRect r) {
  r &= picture.rect();
  if (r.isEmpty()) return 21;
  std::map<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[picture.pixel(x, y) | 0xff000000u];
  const QRgb ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  double best = 1;
  for (const auto& [colour, n] : counts) best = std::max(best, contrastOf(colour, ground));
  return best;
}

// Every piece of text of the widget's tree, as the picture (a grab of root) shows it, that
// stands less than `least` against its ground: "what (contrast)" for each. Disabled parts
// (greyed on purpose) and empty texts are left out; each rectangle is taken inside the
// control's frame and focus ring.
inline std::vector<std::string> unreadableTexts(QWidget* root, const QImage& picture, double least = 4.5) {
  std::vector<std::string> faults;
  auto check = [&](QWidget* w, QRect local, const QString& text, const char* kind) {
    const QString what = QString(kind) + " \"" + text.left(30) + "\"";
    // Letters and digits: a lone symbol's strokes ("…", ">") are too thin at this size to
    // reach their colour in any pixel.
    if (local.isEmpty() || std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); })) return;
    // Only text the picture shows whole: a row half scrolled out of its area is judged in
    // a picture that shows it.
    const QRect inRoot(w->mapTo(root, local.topLeft()), local.size());
    QRect seen = inRoot & root->rect();
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
      seen &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
    if (seen != inRoot) return;
    // In a window's picture, not under another screen (a pane over the session, the pad).
    if (root->isWindow() && !(QRegion(local) - w->visibleRegion()).isEmpty()) return;
    const double c = textContrastIn(picture, inRoot);
    if (c < least)
      faults.push_back(what.toStdString() + " (" + std::to_string(c).substr(0, 4) + ":1 at " + std::to_string(inRoot.x()) +
                       "," + std::to_string(inRoot.y()) + ")");
  };
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.push_back(root);
  for (QWidget* w : all) {
    if (!w->isVisibleTo(root) || !w->isEnabled() || w->width() < 6 || w->height() < 6) continue;
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().trimmed().isEmpty()) {
      check(w, label->contentsRect(), label->text(), "label");
    } else if (auto* box = qobject_cast<QCheckBox*>(w); box && !box->text().isEmpty()) {
      const int indicator = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                            w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
      check(w, w->rect().adjusted(indicator, 0, 0, 0), box->text(), "switch note");
    } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().trimmed().isEmpty()) {
      check(w, w->rect().adjusted(4, 4, -4, -4), button->text(), "button");
    } else if (auto* area = qobject_cast<QTextEdit*>(w); area && !area->toPlainText().trimmed().isEmpty()) {
      check(area->viewport(), area->viewport()->rect(), area->toPlainText(), "text");
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w); plain && !plain->toPlainText().trimmed().isEmpty()) {
      check(plain->viewport(), plain->viewport()->rect(), plain->toPlainText(), "text");
    } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->text().isEmpty() && edit->echoMode() == QLineEdit::Normal) {
      check(w, w->rect().adjusted(4, 4, -30, -4), edit->text(), "field");
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
      // The rows of a list or a tree (and a tree's rows under them), first column.
      std::vector<QModelIndex> rows;
      for (int i = 0; i < view->model()->rowCount(); ++i) {
        const QModelIndex top = view->model()->index(i, 0);
        rows.push_back(top);
        for (int k = 0; k < view->model()->rowCount(top); ++k) rows.push_back(view->model()->index(k, 0, top));
      }
      for (const QModelIndex& row : rows) {
        const QRect item = view->visualRect(row).adjusted(2, 2, -2, -2);
        const QString text = row.data().toString();
        if (text.trimmed().isEmpty() || !view->viewport()->rect().contains(item)) continue;
        check(view->viewport(), item, text, "list row");
      }
    }
  }
  return faults;
}

}  // namespace bv::test
