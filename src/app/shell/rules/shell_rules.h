// The application shell's rules that are plain arithmetic or text, kept free of Qt so
// tests call them directly: the window title of a configuration, the navigation bar's
// row of buttons, and the background time the platform would grant (its warning and its
// end), run on the runtime's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/runtime/clock.h"
#include "lib/util/stringdict.h"

namespace bv {

class MorConfigModel;

// The title of the session screen for the configuration; "AppTitle" and "BannerLine"
// become the model's application title and banner line on the way.
std::string getTitleWithDictionary(const StringDict& configuration, MorConfigModel& model, bool phone);

// Views laid side by side: a gap of 3 points (phone) or 6 (tablet) before each and after
// the last, each at (x, y); the row is x + 1 wide and as high as the tallest view, at
// least startHeight.
struct ButtonRow {
  std::vector<int> x;
  int width = 0;
  int height = 0;
};
struct ViewSize {
  int width;
  int height;
};
ButtonRow createButtonRow(const std::vector<ViewSize>& views, bool phone, int startHeight = 30);

// The keyboard button's layout picker: the lists (main, supplemental, external), the
// transparency rows and the orientation of the window, with the remapping section and
// the "Scan Barcode" row when their switches are on.
int keyboardPickerMask(bool portrait, bool keyRemap, bool cameraScan);

// The configuration key a chosen layout is stored under: external-keyboard types 3, 4
// and 5, keypad types 1, 2 and 6, anything else the main layout; "P" in portrait
// (rotation 1 or 2), "L" otherwise.
std::string layoutKeyForType(int layoutType, int realRotation);
std::string transparentKeyFor(int realRotation);
std::string alphaKeyFor(int realRotation);

// What a move of the picker's transparency controls changes. The slider shows
// transparency, so the opacity stored is 1 - slider.
struct TransparencyChange {
  bool setTransparent = false;  // the switch differs from the keyboard's state
  bool setAlpha = false;  // the new opacity differs from the keyboard's
  float alpha = 1;  // the new opacity
  bool save() const { return setTransparent || setAlpha; }
};
TransparencyChange transparencyChange(float slider, bool on, bool currentOn, float currentAlpha);
// The opacity as the configuration stores it ("%f").
std::string alphaText(float alpha);

// Interface orientations: 1 and 2 portrait, 3 and 4 landscape. A window wider than tall
// is landscape, so resizing across the square turns it.
inline int orientationOfSize(int width, int height) { return width > height ? 3 : 1; }

// The rotation lock of the root: whether it follows a new orientation.
struct RotationLockState {
  int lockedRotation = 0;  // 0: unlocked
  int currentRotation = 0;
  bool finishedRotation = false;  // the locked orientation has been reached once
  bool blockRotation = false;     // set while a blocking prompt is up
  bool shouldAutorotate() const;
  // May the root turn to this orientation? The locked one always (and it is then
  // reached); others while unlocked, or until the locked one was reached, never blocked.
  bool shouldAutorotateTo(int orientation);
};

// The background time of the application: what the platform grants, the warning before
// it ends and its end, which disconnects the session (a desktop never suspends, so the
// end is played here).
class BackgroundKeeper {
 public:
  static constexpr int64_t kGrantedMs = 600000;     // the background time granted
  static constexpr int64_t kWarningLeadMs = 91000;  // the warning fires this long before its end
  static constexpr int kKeepAliveSeconds = 600;

  enum class Event { Warning, Expired };

  explicit BackgroundKeeper(Clock& clock, int64_t grantedMs = kGrantedMs) : clock_(clock), granted_(grantedMs) {}

  // Entering the background with a connection up. Sleep Keepalive: only the keep-alive
  // handler, no task. Movement Keepalive: a task that never ends on its own. Neither: a
  // task that ends after the granted time, with a warning 91 s before when there is
  // room for one.
  void enterBackground(bool connected, bool sleepKeepalive, bool movementKeepalive);
  void stopBackgroundTask();
  // Back in the foreground: the task ends and the warning is cancelled.
  void enterForeground();

  // The events now due, each once (the warning, then the end of the task).
  std::vector<Event> poll();

  bool taskRunning() const { return taskRunning_; }
  bool keepAliveRegistered() const { return keepAlive_; }
  std::optional<int64_t> warningAt() const { return warningAt_; }
  double remainingSeconds() const;

 private:
  Clock& clock_;
  int64_t granted_;
  bool taskRunning_ = false;
  bool taskExpires_ = false;
  bool keepAlive_ = false;
  int64_t taskEnd_ = 0;
  std::optional<int64_t> warningAt_;
};

}  // namespace bv
