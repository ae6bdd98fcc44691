#include "app/alerts/alert_panel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>

namespace bv {

int alertPanelHeight(AlertPanelBody body, int titleHeight, int messageHeight) {
  switch (body) {
    case AlertPanelBody::Message: return 85 + titleHeight + messageHeight;
    case AlertPanelBody::Progress: return 85 + titleHeight + 20;
    case AlertPanelBody::Entry: return 85 + titleHeight + 40;
  }
  return 85 + titleHeight;
}

AlertPanelRect alertPanelBox(int windowWidth, int boxHeight, bool tablet) {
  return {windowWidth / 2 - kAlertPanelWidth / 2, tablet ? 300 : 100, kAlertPanelWidth, boxHeight};
}

void alertPanelButtons(int boxWidth, int boxHeight, bool twoButtons, AlertPanelRect& cancel, AlertPanelRect& ok) {
  const int width = (boxWidth - 35) / 2, top = boxHeight - 10 - 43;
  cancel = {15, top, width, 43};
  ok = {15 + width + 5, top, width, 43};
  if (!twoButtons) cancel.width = ok.x + ok.width - cancel.x;
}

namespace {

QRect qrect(const AlertPanelRect& r) { return QRect(r.x, r.y, r.width, r.height); }

// The drawn box: a dark rounded gradient with a hatched button strip.
class MorSubAlertView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF shape = QRectF(rect()).adjusted(6.5, 6.5, -6.5, -6.5);
    QPainterPath path;
    path.addRoundedRect(shape, 10, 10);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(70, 70, 70));
    gradient.setColorAt(0.57, QColor(55, 55, 55));
    gradient.setColorAt(1, QColor(40, 40, 40));
    p.fillPath(path, gradient);
    const int strip = height() - 58;
    p.save();
    p.setClipPath(path);
    p.setClipRect(QRect(0, strip, width(), height() - strip), Qt::IntersectClip);
    p.setPen(QPen(QColor(0, 0, 0, 38), 1, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i <= width() + height() / 4; ++i) p.drawLine(4 * i, strip, 0, strip + 4 * i);
    p.restore();
    p.setPen(QPen(QColor(0, 0, 0, 153), 1));
    p.drawLine(QPointF(6.5, strip - 1), QPointF(width() - 6.5, strip - 1));
    p.setPen(QPen(QColor(210, 210, 210), 3));
    p.drawPath(path);
  }
};

}  // namespace

MorAlertView::MorAlertView(QWidget* window, bool tablet) : QWidget(window), tablet_(tablet) {
  setAccessibleName("Alert");
  box_ = new MorSubAlertView(this);
  cancel_ = new QPushButton("Cancel", box_);
  ok_ = new QPushButton("OK", box_);
  cancel_->setAccessibleName("Cancel");
  ok_->setAccessibleName("OK");
  title_ = new QLabel(box_);
  message_ = new QLabel(box_);
  for (QLabel* label : {title_, message_}) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setStyleSheet("color: white; background: transparent;");
    QFont font = label->font();
    font.setPointSize(12);
    font.setBold(label == title_);
    label->setFont(font);
  }
  // The title and message labels are read out as their own text (QLabel's name).
  progress_ = new QProgressBar(box_);
  progress_->setAccessibleName("Progress");
  progress_->setTextVisible(false);
  progress_->hide();
  field_ = new QLineEdit(box_);
  field_->setAccessibleName("Entry");
  field_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  field_->hide();
  for (QPushButton* b : {cancel_, ok_}) b->setAutoDefault(true);  // Return presses the focused one
  connect(cancel_, &QPushButton::clicked, [this] { buttonCallbackWithIndex(0); });
  connect(ok_, &QPushButton::clicked, [this] { buttonCallbackWithIndex(1); });
  QWidget::hide();
}

MorAlertView::~MorAlertView() = default;

void MorAlertView::setTitle(const std::string& title) {
  title_->setText(QString::fromStdString(title));
  title_->setAccessibleName(title_->text());
  resizeForChildren();
}
void MorAlertView::setMessage(const std::string& message) {
  message_->setText(QString::fromStdString(message));
  message_->setAccessibleName(message_->text());
  resizeForChildren();
}
std::string MorAlertView::title() const { return title_->text().toStdString(); }
std::string MorAlertView::message() const { return message_->text().toStdString(); }
void MorAlertView::setCancelButtonTitle(const std::string& t) {
  cancel_->setText(QString::fromStdString(t));
  cancel_->setAccessibleName(cancel_->text());
}
void MorAlertView::setOkButtonTitle(const std::string& t) {
  ok_->setText(QString::fromStdString(t));
  ok_->setAccessibleName(ok_->text());
}
std::string MorAlertView::cancelButtonTitle() const { return cancel_->text().toStdString(); }
std::string MorAlertView::okButtonTitle() const { return ok_->text().toStdString(); }

void MorAlertView::showOneButton() {
  twoButtons_ = false;
  const bool hadFocus = ok_->hasFocus();
  ok_->hide();
  layoutBox();
  if (hadFocus) cancel_->setFocus(Qt::OtherFocusReason);
}
void MorAlertView::showTwoButtons() {
  twoButtons_ = true;
  ok_->show();
  layoutBox();
}

void MorAlertView::showMessage() {
  body_ = AlertPanelBody::Message;
  field_->clearFocus();
  resizeForChildren();
}
void MorAlertView::showProgress() {
  body_ = AlertPanelBody::Progress;
  field_->clearFocus();
  resizeForChildren();
}
void MorAlertView::showEntryProtected(bool masked) {
  body_ = AlertPanelBody::Entry;
  field_->clear();
  field_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  field_->setAccessibleName(masked ? "Password" : "Entry");
  resizeForChildren();
  field_->setFocus();
}

void MorAlertView::show() {
  resizeForChildren();
  raise();
  QWidget::show();
  takeFocus();
}

void MorAlertView::takeFocus() {
  QWidget* now = QApplication::focusWidget();
  if (now && isAncestorOf(now) && now->isVisible()) return;
  if (now && !isAncestorOf(now)) focusBefore_ = now;
  QWidget* to = field_->isVisible() ? static_cast<QWidget*>(field_) : twoButtons_ ? ok_ : cancel_;
  to->setFocus(Qt::OtherFocusReason);
}

void MorAlertView::dismiss() {
  const bool hadFocus = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
  QWidget::hide();
  if (hadFocus && focusBefore_ && focusBefore_->isVisible()) focusBefore_->setFocus(Qt::OtherFocusReason);
  focusBefore_ = nullptr;
}

void MorAlertView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    buttonCallbackWithIndex(0);
    return;
  }
  QWidget::keyPressEvent(event);
}

void MorAlertView::buttonCallbackWithIndex(int index) {
  if (buttonPressed) buttonPressed(index);
}

void MorAlertView::resizeForChildren() {
  message_->setVisible(body_ == AlertPanelBody::Message);
  progress_->setVisible(body_ == AlertPanelBody::Progress);
  field_->setVisible(body_ == AlertPanelBody::Entry);
  const int titleHeight = title_->text().isEmpty() ? 0 : title_->heightForWidth(kAlertPanelTextWidth);
  const int messageHeight = message_->text().isEmpty() ? 0 : message_->heightForWidth(kAlertPanelTextWidth);
  const int height = alertPanelHeight(body_, titleHeight, messageHeight);
  QWidget* window = parentWidget();
  const int windowWidth = window ? window->width() : kAlertPanelWidth;
  if (window) setGeometry(0, 0, window->width(), window->height());
  box_->setGeometry(qrect(alertPanelBox(windowWidth, height, tablet_)));
  layoutBox();
}

void MorAlertView::layoutBox() {
  const int w = box_->width(), h = box_->height();
  AlertPanelRect cancel, ok;
  alertPanelButtons(w, h, twoButtons_, cancel, ok);
  cancel_->setGeometry(qrect(cancel));
  ok_->setGeometry(qrect(ok));
  const int labelWidth = w - 20;
  const int titleHeight = title_->text().isEmpty() ? 0 : title_->heightForWidth(labelWidth);
  title_->setGeometry((w - labelWidth) / 2, 15, labelWidth, titleHeight);
  const int bodyTop = titleHeight + 18;
  const int messageHeight = message_->text().isEmpty() ? 0 : message_->heightForWidth(labelWidth);
  message_->setGeometry((w - labelWidth) / 2, bodyTop, labelWidth, messageHeight);
  progress_->setGeometry((w - (w - 30)) / 2, bodyTop, w - 30, 20);
  field_->setGeometry((w - (w - 30)) / 2, bodyTop, w - 30, 30);
}

void MorAlertView::paintEvent(QPaintEvent*) {
  // The window around the box is dimmed.
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 102));
}

}  // namespace bv

#include "alert_panel.moc"
