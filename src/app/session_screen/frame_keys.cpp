#include "app/session_screen/frame_keys.h"

#include <QString>

#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/onscreen_keyboard/rules/keyboard_placement.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "platform/scanner/scanner_sled.h"
#include "app/session_screen/session_frame.h"
#include "app/session_screen/terminal_view.h"
#include "app/session_screen/text_input.h"

namespace bv {

MorFrameKeys::MorFrameKeys(MorFrame* frame, MorKeyboardViewController& keyboards)
    : frame_(frame), keyboards_(keyboards) {
  keyboards_.setDelegate(this);
  if (frame_->teView()) frame_->teView()->textInput().setModifiers(this);
}

void MorFrameKeys::magStripeScanned(const MorMagStripeScanNotificationData& card) {
  app_s* app = frame_->app();
  if (!app || !app->dict) return;
  MorDict& d = *app->dict;
  const bool enabled[3] = {d.boolValueForKey("magScanTrack1"), d.boolValueForKey("magScanTrack2"),
                           d.boolValueForKey("magScanTrack3")};
  std::string text = magStripeText(card.track1, card.track2, card.track3, enabled, d.boolValueForKey("magScanSendCR"));
  if (!text.empty()) insertText(QString::fromStdString(text).toStdU16String());
}

MorFrameKeys::~MorFrameKeys() {
  if (keyboards_.delegate() == this) keyboards_.setDelegate(nullptr);
  if (frame_->teView()) frame_->teView()->textInput().setModifiers(nullptr);
}

void MorFrameKeys::insertText(const std::u16string& text) {
  if (frame_->teView()) frame_->teView()->textInput().insertText(text, false);
}

void MorFrameKeys::insertScannedURL(const std::string& url) {
  // Without a browser the address is typed like any scanned text; it is never run.
  insertText(QString::fromStdString(url).toStdU16String());
  if (keyboards_.scanEnter) insertText(u"\r");
}

void MorFrameKeys::hideKeyboard(MorKey*) { frame_->hideKeyboard(); }

void MorFrameKeys::scanBarcode(MorKey*) { keyboards_.zBarScan(); }

bool MorFrameKeys::isCtrlPressed() { return keyboards_.isCtrlPressed(); }

}  // namespace bv
