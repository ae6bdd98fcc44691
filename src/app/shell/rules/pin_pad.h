// The passcode pad's keys and what they do: the code typed so far, the prompt lines, the
// count of wrong codes, and the training of a new code (typed twice, must match). The
// pad only collects keys and asks its delegate; the widget (pin_view.h) draws it.
//
// Each digit key stores its tag plus 0x31 (the key "1" stores '2', "0" stores '<'); the
// stored passcode is in this form, so checking and training agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace bv {

struct PinAnswer {
  bool right = false;
  int64_t waitSeconds = 0;  // > 0: too soon after earlier failures, nothing was compared
  // The stored passcode could not be read: nothing was compared, nothing is counted, and
  // the delegate has told why.
  bool unread = false;
};

class PinPadDelegate {
 public:
  virtual ~PinPadDelegate() = default;
  virtual PinAnswer morPinViewEntry(const std::string& code) = 0;
  virtual void morPinViewCancel() = 0;
  virtual void morPinViewTrainingEntry(const std::string& code) { (void)code; }
  virtual void morPinViewTrainingCancel() {}
};

class PinPad {
 public:
  // Tags of the keys: 1 to 9 and 11 are the digits 1 to 9 and 0.
  static constexpr int kCancelTag = 10;
  static constexpr int kZeroTag = 11;
  static constexpr int kBackTag = 12;
  static constexpr int kCodeLength = 4;

  explicit PinPad(PinPadDelegate* delegate = nullptr, bool training = false)
      : delegate_(delegate), training_(training) {}

  void buttonPress(int tag);
  void clearDisplay() { entry_.clear(); }

  const std::string& entry() const { return entry_; }
  // One "*" per typed character.
  std::string display() const { return std::string(entry_.size(), '*'); }
  const std::string& label() const { return label_; }
  const std::string& subLabel() const { return subLabel_; }
  bool errorBackground() const { return errorBackground_; }
  bool training() const { return training_; }
  int numAttempts() const { return numAttempts_; }
  int maxAttempts() const { return maxAttempts_; }
  // True once the check has ended (cancelled, or the last attempt failed): the pad takes
  // no more keys.
  bool finished() const { return finished_; }

 private:
  void completeTraining();
  void completeCheck();

  PinPadDelegate* delegate_;
  bool training_;
  std::string entry_;
  std::string label_ = "Enter Passcode";
  std::string subLabel_;
  bool errorBackground_ = false;
  std::optional<std::string> entry1_, entry2_;
  int numAttempts_ = 0;
  int maxAttempts_ = 3;
  bool finished_ = false;
};

}  // namespace bv
