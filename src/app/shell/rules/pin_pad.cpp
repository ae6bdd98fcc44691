#include "app/shell/rules/pin_pad.h"

#include <cstdio>

namespace bv {

void PinPad::buttonPress(int tag) {
  if (finished_) return;
  bool digit = (tag >= 1 && tag <= 9) || tag == kZeroTag;
  if (digit) {
    if (static_cast<int>(entry_.size()) < kCodeLength) entry_ += static_cast<char>(tag + 0x31);
  } else if (tag == kBackTag) {
    if (!entry_.empty()) entry_.pop_back();
  } else if (tag == kCancelTag) {
    finished_ = !training_;
    if (delegate_) training_ ? delegate_->morPinViewTrainingCancel() : delegate_->morPinViewCancel();
    return;
  }
  if (static_cast<int>(entry_.size()) != kCodeLength) return;
  if (training_) {
    completeTraining();
  } else {
    completeCheck();
  }
}

void PinPad::completeTraining() {
  if (!entry1_) {
    entry1_ = entry_;
    label_ = "Re-Enter Passcode";
    errorBackground_ = false;
    subLabel_.clear();
    clearDisplay();
  } else if (!entry2_) {
    entry2_ = entry_;
    if (*entry2_ == *entry1_) {
      if (delegate_) delegate_->morPinViewTrainingEntry(entry_);
      return;
    }
    label_ = "Enter Passcode";
    subLabel_ = "Passcodes Did Not Match";
    errorBackground_ = true;
    entry1_.reset();
    entry2_.reset();
    clearDisplay();
  }
}

void PinPad::completeCheck() {
  if (!delegate_) return;  // nobody to ask: the fourth character waits
  PinAnswer answer = delegate_->morPinViewEntry(entry_);
  if (answer.right) return;
  errorBackground_ = true;
  clearDisplay();
  // Nothing compared (too soon after earlier failures, or the passcode could not be
  // read): nothing is counted.
  if (answer.unread) {
    label_ = "Not Checked";
    subLabel_ = "Try again";
    return;
  }
  if (answer.waitSeconds > 0) {
    label_ = "Passcode Locked";
    subLabel_ = "Try again in " + std::to_string(answer.waitSeconds) + " seconds";
    return;
  }
  ++numAttempts_;
  if (numAttempts_ >= maxAttempts_) {
    // The check is over: the pad neither counts on ("Attempt 4 of 3") nor takes keys.
    finished_ = true;
    label_ = "Invalid Passcode";
    subLabel_.clear();
    delegate_->morPinViewCancel();
    return;
  }
  label_ = "Invalid Passcode";
  char text[48];
  snprintf(text, sizeof text, "Attempt %d of %d", numAttempts_ + 1, maxAttempts_);
  subLabel_ = text;
}

}  // namespace bv
