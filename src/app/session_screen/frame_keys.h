// The session screen as the on-screen keyboards' delegate: what their keys type and
// scanned text go down the terminal view's key road, with the keyboards' Ctrl; the hide
// key hides them, the scan key opens the camera reader; magnetic-stripe reads type the
// tracks the session enables ("magScanTrack1" to "3", "magScanSendCR").
#pragma once

#include <memory>

#include "app/session_screen/rules/key_road.h"
#include "app/onscreen_keyboard/keyboard_view.h"
#include "platform/scanner/scanner_sled.h"

namespace bv {

class MorFrame;
class MorKeyboardViewController;

class MorFrameKeys : public MorKeyboardDelegate, public KeyModifiers {
 public:
  // A magnetic-stripe read (a scanner hub's magStripeScanned): the enabled tracks typed.
  void magStripeScanned(const MorMagStripeScanNotificationData& card);

  // Becomes the keyboard controller's delegate and the terminal view's modifiers.
  MorFrameKeys(MorFrame* frame, MorKeyboardViewController& keyboards);
  ~MorFrameKeys() override;

  void insertText(const std::u16string& text) override;
  bool takesScannedURL() const override { return true; }
  void insertScannedURL(const std::string& url) override;
  void hideKeyboard(MorKey* key) override;
  void scanBarcode(MorKey* key) override;

  bool isCtrlPressed() override;
  bool isAltPressed() override { return false; }

 private:
  MorFrame* frame_;
  MorKeyboardViewController& keyboards_;
};

}  // namespace bv
