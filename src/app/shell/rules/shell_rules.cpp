#include "app/shell/rules/shell_rules.h"

#include <algorithm>
#include <cstdio>

#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "app/onscreen_keyboard/rules/layout_choice.h"
#include "lib/tedebug/trace.h"

namespace bv {

std::string getTitleWithDictionary(const StringDict& configuration, MorConfigModel& model, bool phone) {
  // Each title from the configuration as every screen shows text from a file: cut,
  // however long.
  std::string first;
  if (auto appTitle = configuration.get("AppTitle")) {
    model.setAppTitle(*appTitle);
    first = MorFileHandler::shownName(*appTitle);
  } else {
    first = MorFileHandler::shownName(model.appTitle()) + ":";
  }
  if (auto banner = configuration.get("BannerLine")) model.setBannerLine(*banner);
  if (auto staticTitle = configuration.get("StaticTitle")) return MorFileHandler::shownName(*staticTitle);
  std::string name = MorFileHandler::shownName(configuration.value("ConfigTitle"));
  if (name.empty()) name = "Default";
  return phone ? name : first + " " + name;
}

ButtonRow createButtonRow(const std::vector<ViewSize>& views, bool phone, int startHeight) {
  const int gap = phone ? 3 : 6;
  ButtonRow row;
  int x = gap;
  row.height = std::max(30, startHeight);
  for (const ViewSize& v : views) {
    row.x.push_back(x);
    x += v.width + gap;
    row.height = std::max(row.height, v.height);
  }
  row.width = x + 1;
  return row;
}

int keyboardPickerMask(bool portrait, bool keyRemap, bool cameraScan) {
  // Main, external and supplemental lists with the transparency rows: 0x1C8.
  int mask = kPickMainLayout | kPickExternalLayout | kPickSupplementalLayout | kPickTransparency;
  mask |= portrait ? kPickPortrait : kPickLandscape;
  if (keyRemap) mask |= kPickKeyRemapping;
  if (cameraScan) mask |= kPickScanBarcode;
  return mask;
}

namespace {
const char* orientationSuffix(int realRotation) { return realRotation == 1 || realRotation == 2 ? "P" : "L"; }
}  // namespace

std::string layoutKeyForType(int layoutType, int realRotation) {
  const char* base = "kbdLayout";
  switch (layoutType) {
    case 3:
    case 4:
    case 5:
      base = "kbdExternalLayout";
      break;
    case 1:
    case 2:
    case 6:
      base = "kbdKeypadLayout";
      break;
    default:
      break;
  }
  return std::string(base) + orientationSuffix(realRotation);
}

std::string transparentKeyFor(int realRotation) { return std::string("kbdTransparent") + orientationSuffix(realRotation); }
std::string alphaKeyFor(int realRotation) { return std::string("kbdAlpha") + orientationSuffix(realRotation); }

TransparencyChange transparencyChange(float slider, bool on, bool currentOn, float currentAlpha) {
  TransparencyChange c;
  c.setTransparent = on != currentOn;
  c.alpha = 1.0f - slider;
  c.setAlpha = c.alpha != currentAlpha;
  return c;
}

std::string alphaText(float alpha) {
  char text[32];
  snprintf(text, sizeof text, "%f", static_cast<double>(alpha));
  return text;
}

bool RotationLockState::shouldAutorotate() const {
  if (lockedRotation == 0 && !blockRotation) return true;
  if (lockedRotation == currentRotation) return false;
  return !blockRotation;
}

bool RotationLockState::shouldAutorotateTo(int orientation) {
  if (lockedRotation != 0 && orientation == lockedRotation) {
    finishedRotation = true;
    return true;
  }
  if (blockRotation) return false;
  return lockedRotation == 0 || !finishedRotation;
}

void BackgroundKeeper::enterBackground(bool connected, bool sleepKeepalive, bool movementKeepalive) {
  if (!connected) return;
  if (sleepKeepalive) {
    TE_Trace(kTraceConnection, "%s: Setting keep alive timer\n", "applicationDidEnterBackground");
    keepAlive_ = true;
    return;
  }
  if (taskRunning_) {
    TE_Trace(kTraceErrors, "%s: bgTask is already active, returning with no action\n", "startBackgroundTask");
  } else {
    taskRunning_ = true;
    taskExpires_ = !movementKeepalive;
    taskEnd_ = clock_.nowMilliseconds() + granted_;
    TE_Trace(kTraceConnection,
             movementKeepalive ? "%s: Advanced background task has %.1f seconds remaining\n"
                               : "%s: Normal background task has %.1f seconds remaining\n",
             "startBackgroundTask", remainingSeconds());
  }
  if (movementKeepalive) return;
  double r = remainingSeconds();
  TE_Trace(kTraceConnection, "%s: application will disconnect in %.1f seconds\n", "applicationDidEnterBackground", r);
  if (taskRunning_ && r * 1000 > kWarningLeadMs) warningAt_ = taskEnd_ - kWarningLeadMs;
}

void BackgroundKeeper::stopBackgroundTask() {
  TE_Trace(kTraceConnection, "%s: bgTask is %s\n", "stopBackgroundTask", taskRunning_ ? "Valid" : "Invalid");
  taskRunning_ = false;
  taskExpires_ = false;
}

void BackgroundKeeper::enterForeground() {
  stopBackgroundTask();
  warningAt_.reset();
  keepAlive_ = false;
}

double BackgroundKeeper::remainingSeconds() const {
  if (!taskRunning_) return static_cast<double>(granted_) / 1000.0;
  return static_cast<double>(std::max<int64_t>(0, taskEnd_ - clock_.nowMilliseconds())) / 1000.0;
}

std::vector<BackgroundKeeper::Event> BackgroundKeeper::poll() {
  std::vector<Event> due;
  int64_t now = clock_.nowMilliseconds();
  if (warningAt_ && now >= *warningAt_) {
    warningAt_.reset();
    due.push_back(Event::Warning);
  }
  if (taskRunning_ && taskExpires_ && now >= taskEnd_) {
    TE_Trace(kTraceConnection, "%s:\n", "expirationHandler");
    stopBackgroundTask();
    due.push_back(Event::Expired);
  }
  return due;
}

}  // namespace bv
