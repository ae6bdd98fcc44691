#include "app/alerts/alert_entry.h"

#include <QCheckBox>
#include <QLineEdit>

#include "app/alerts/alert_panel.h"

namespace bv {

PromptResult MorAlertEntry::show(const PromptRequest& request) {
  MorAlertView alert(parent_ ? MorAlertView::hostWindow(parent_) : nullptr);
  alert.setAccessibleName(QString::fromStdString(request.title));
  alert.setLinesWhole(true);
  alert.setWaitsForPerson(request.unasked);
  alert.setTitle(request.title);
  alert.setMessage(request.message);  // a message of blanks (room kept for a field) shows nothing
  if (request.useTextField) alert.showEntryProtected(request.isPassword);
  if (request.useToggle) alert.showSwitch(request.toggleMsg, request.toggleState);

  // Button index 0 is the first (cancel) button, 1 the other one. Return answers with the
  // default button (the last one shown unless the question names another), Escape and
  // closing the window with the first.
  const bool both = !request.cancelTitle.empty() && !request.okTitle.empty();
  if (both) {
    alert.setButtonTitles({request.cancelTitle, request.okTitle});
    if (request.defaultButton == 0 || request.defaultButton == 1) alert.setDefaultButton(request.defaultButton);
    if (request.destroys) alert.setDestructiveButton(1);
  } else {
    alert.setButtonTitles({request.okTitle.empty() ? request.cancelTitle : request.okTitle});
  }
  const bool okOnly = !both && !request.okTitle.empty();

  ++showing_;
  int answer = alert.exec();
  --showing_;
  if (okOnly) answer = 1;  // the one button is the confirming one

  PromptResult r;
  r.result = answer;
  r.useToggle = request.useToggle;
  r.toggleState = request.toggleState;
  if (r.result != 0 && request.useTextField) {
    r.text = alert.textField()->text().toStdString();
    if (request.useToggle) r.toggleState = alert.switchView()->isChecked();
  }
  alert.textField()->clear();  // the typed text does not outlive the question
  return r;
}

}  // namespace bv
