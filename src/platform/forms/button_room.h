// The room a push button's words take, and a row of buttons that keeps it. Every bar and
// question of the program sizes its buttons by one rule: a button is as wide as its
// least (the width the screen gives it) or as its text needs under the font and style in
// effect, whichever is more. Desktops differ (a dark scheme's kdeglobals brings its own
// font and style), so no width is fixed from one desktop's letters.
#pragma once

#include <QLayout>
#include <QPushButton>
#include <QStringList>
#include <vector>

namespace bv {

// The width the button's text (and icon) needs under its font and style, the style's
// frame and margins included; for another text it may show, that one's.
int textRoom(const QPushButton* button);
int textRoom(const QPushButton* button, const QString& text);

// The one rule: the least the screen gives, or what the text needs (the widest of the
// texts it shows, when it shows more than its present one).
int buttonWidth(const QPushButton* button, int least = 0, const QStringList& alsoShows = {});

// Buttons side by side at their widths (buttonWidth, the least given on adding), a gap
// between; a button that would pass the right edge begins a new row below. Rows of a
// bar narrower than its buttons stack, so no button is cut or laid over another.
class ButtonFlowLayout : public QLayout {
 public:
  explicit ButtonFlowLayout(int gap, QWidget* parent = nullptr);
  ~ButtonFlowLayout() override;
  void addButton(QPushButton* button, int least = 0, const QStringList& alsoShows = {});

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return {}; }

 private:
  struct Place {
    QRect rect;
    QLayoutItem* item;
  };
  std::vector<Place> places(int width) const;
  int widthOf(int index) const;

  int gap_;
  std::vector<QLayoutItem*> items_;
  std::vector<int> least_;
  std::vector<QStringList> alsoShows_;
};

}  // namespace bv
