#include "app/alerts/alert_entry.h"

#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace bv {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// The width of the longest line of a text in a label's font.
int longestLine(const QLabel* label) {
  const QFontMetrics metrics(label->font());
  int widest = 0;
  for (const QString& line : label->text().split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// A label as wide as its longest line, as far as the screen has room: a title is never
// cut and a key's fingerprint stays on one line to be compared.
void widenToText(QLabel* label, const QWidget* dialog) {
  const QScreen* screen = dialog->screen();
  const int room = screen ? screen->availableGeometry().width() * 9 / 10 - 40 : 800;
  label->setMinimumWidth(std::min(longestLine(label) + 2, std::max(room, 200)));
}

}  // namespace

PromptResult MorAlertEntry::show(const PromptRequest& request) {
  QDialog dialog(parent_);
  dialog.setObjectName("MorAlertEntry");
  dialog.setWindowTitle(text(request.title));
  dialog.setAccessibleName(text(request.title));
  dialog.setWindowModality(parent_ ? Qt::WindowModal : Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(&dialog);

  auto* title = new QLabel(text(request.title));
  title->setAccessibleName(title->text());
  title->setAlignment(Qt::AlignHCenter);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  widenToText(title, &dialog);
  layout->addWidget(title);
  // Callers reserve room for the controls with a message of blanks; those show nothing.
  if (!QString::fromStdString(request.message).trimmed().isEmpty()) {
    auto* message = new QLabel(text(request.message));
    message->setWordWrap(true);
    message->setAccessibleName(message->text());  // read out as the text it shows
    // The text can be selected and copied (a fingerprint compared elsewhere).
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    widenToText(message, &dialog);
    layout->addWidget(message);
  }

  QLineEdit* field = nullptr;
  if (request.useTextField) {
    field = new QLineEdit;
    field->setAccessibleName(request.isPassword ? "Password" : "Entry");
    if (request.isPassword) field->setEchoMode(QLineEdit::Password);
    // Nothing typed is corrected or predicted.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                               (request.isPassword ? Qt::ImhSensitiveData | Qt::ImhHiddenText : Qt::ImhNone));
    layout->addWidget(field);
  }
  QCheckBox* toggle = nullptr;
  if (request.useToggle) {
    toggle = new QCheckBox(text(request.toggleMsg));
    toggle->setAccessibleName(request.toggleMsg.empty() ? QString("Switch") : text(request.toggleMsg));
    toggle->setChecked(request.toggleState);
    layout->addWidget(toggle);
  }

  // Button index 0 is the first (cancel) button, 1 the other one. Return answers with the
  // default button (the last one shown unless the question names another), Escape and
  // closing the window with the first.
  auto* buttons = new QHBoxLayout;
  int answer = -1;
  QEventLoop loop;
  auto finish = [&](int index) {
    if (answer >= 0) return;
    answer = index;
    loop.quit();
  };
  const std::string titles[2] = {request.cancelTitle, request.okTitle};
  const int defaultIndex = request.defaultButton >= 0 && request.defaultButton < 2 && !titles[request.defaultButton].empty()
                               ? request.defaultButton
                               : (titles[1].empty() ? 0 : 1);
  QPushButton* defaultButton = nullptr;
  for (int i = 0; i < 2; ++i) {
    if (titles[i].empty()) continue;
    auto* button = new QPushButton(text(titles[i]));
    button->setAccessibleName(text(titles[i]));
    // A button reached by Tab answers Return itself, as in every desktop dialog.
    button->setAutoDefault(true);
    if (i == defaultIndex) {
      button->setDefault(true);
      defaultButton = button;
    }
    QObject::connect(button, &QPushButton::clicked, [&finish, i] { finish(i); });
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  // Return in the field answers with the other button; closing the window cancels.
  if (field) QObject::connect(field, &QLineEdit::returnPressed, [&finish] { finish(1); });
  QObject::connect(&dialog, &QDialog::rejected, [&finish] { finish(0); });

  ++showing_;
  dialog.open();
  if (field)
    field->setFocus();
  else if (defaultButton)
    defaultButton->setFocus();
  loop.exec();
  --showing_;

  PromptResult r;
  r.result = answer < 0 ? 0 : answer;
  r.useToggle = request.useToggle;
  r.toggleState = request.toggleState;
  if (r.result != 0 && field) {
    r.text = field->text().toStdString();
    if (toggle) r.toggleState = toggle->isChecked();
  }
  if (field) field->clear();  // the typed text does not outlive the question
  dialog.hide();
  return r;
}

}  // namespace bv
