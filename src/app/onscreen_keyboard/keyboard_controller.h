// The controller of a window's on-screen keyboards: a transparent container holding the
// main keyboard view and the keypad view, placed for the window's orientation and the
// session's layouts, slid out and in, lent to the key-capture screens, and the one way
// scanned text (sled barcodes, camera barcodes) is typed into the session. The session
// screen owns it (through its keyboard seam, MorControllerKeyboards) and hands it to the
// screens that capture keys.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session_screen/keyboard_area.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/onscreen_keyboard/rules/keyboard_placement.h"
#include "app/onscreen_keyboard/keyboard_view.h"

class QPropertyAnimation;

namespace bv {

class MorBarcodeFrameSource;
class MorBarcodeReader;

// The container: touches on its empty parts reach the terminal underneath, except while
// keys are being captured, when it takes every touch.
class MorKeyboardOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit MorKeyboardOverlay(QWidget* parent = nullptr);
  void setMacroMode(bool on);
  bool macroMode() const { return macroMode_; }
  // Recomputes which parts take touches (the shown keyboard views).
  void updateTouchArea();
  bool pointInside(QPoint p) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool macroMode_ = false;
};

class MorKeyboardViewController : public QObject {
  Q_OBJECT

 public:
  // The keyboards of a window of that geometry (the system keyboard's heights, the idiom),
  // drawn from the window's keyboard catalogue under the application's switches.
  MorKeyboardViewController(const ScreenGeometry& geometry, MorKeyboardCatalog& catalog,
                            const MorFeatureList& features);
  ~MorKeyboardViewController() override;
  MorKeyboardViewController(const MorKeyboardViewController&) = delete;
  MorKeyboardViewController& operator=(const MorKeyboardViewController&) = delete;

  // ---- views ----
  MorKeyboardOverlay* view();  // the container, built on first use
  MorKeyboard* keyboardView();  // the main keyboard view, building the views first
  MorKeyboard* keypadView() const { return keypadView_; }
  void setDelegate(MorKeyboardDelegate* delegate);
  MorKeyboardDelegate* delegate() const { return delegate_; }
  LayoutSize keyboardSize() const { return keyboardSize_; }
  LayoutSize keypadSize() const { return keypadSize_; }
  int keyboardType() const { return keyboardType_; }
  const ScreenGeometry& geometry() const { return geometry_; }
  MorKeyboardCatalog& catalog() const { return catalog_; }
  double titleBarHeight = 44;

  // ---- layouts ----
  void loadPortrait(const std::string& portrait, const std::string& landscape);
  void loadKeypadPortrait(const std::string& portrait, const std::string& landscape);
  void loadExternalPortrait(const std::string& portrait, const std::string& landscape);
  // The main layout to show (none: the system keyboard or, external, nothing).
  void switchToPortraitLayout(const std::string* name, bool external);
  void switchToLandscapeLayout(const std::string* name, bool external);
  // The orientation the container's parent's shape gives, with the loaded main layout.
  void switchForShape(bool external);
  // The keyboards of a session mode (0 character, 1 IBM 3270, 2 IBM 5250): its layout
  // file and its default layouts.
  void useMode(int mode, bool phone);
  void clearAllLayouts();
  const std::string& portraitKeyboard() const { return portraitKeyboard_; }
  const std::string& landscapeKeyboard() const { return landscapeKeyboard_; }

  // ---- showing ----
  void setHideKeyboard(bool hide);
  bool hideKeyboard() const { return hiddenKeyboard_; }
  void setKeyAlpha(double alpha);
  void resetKeyboards();
  bool isCtrlPressed();
  bool isAltPressed() const { return false; }
  void redisplayKeyWithValue(uint16_t value);

  // ---- key capture ----
  void doMacroPortrait(const std::string& portrait, const std::string& landscape, MorKeyboardDelegate* capture);
  void stopMacroMode();
  bool macroMode() const { return macroMode_; }

  // ---- system keyboard ----
  void requireKeyboard(bool require);
  bool requireKeyboard() const;

  // ---- scanned text ----
  bool scanEnter = false;
  // Opens the camera reader; false (nothing opens) without a camera.
  bool zBarScan();
  void cancelScan();
  QWidget* readerView() const { return readerView_; }
  // Where the camera reader's frames come from (the camera; tests give pictures).
  std::function<std::unique_ptr<MorBarcodeFrameSource>()> frameSource;
  std::function<bool()> cameraAvailable;

 public slots:
  // The user key map changed the keys with the value: they show their new label and text.
  void keymapChanged(uint16_t value);
  // The macro bound to the value changed: its keys show its label.
  void updateMacroLabelForKey(uint16_t value);
  // Scanned text (a sled's barcode, the camera's) typed into the session as its settings say.
  void enterBarcode(const std::string& text);

 signals:
  // The keys with the value were drawn anew after a change of the key map.
  void keysChanged(uint16_t value);

 private:
  void buildViews();
  void switchToLayout(bool portrait, const std::string* name, bool external);
  void finishScan();
  static void loadInto(MorKeyboard* view, std::string& portrait, std::string& landscape, const std::string& p,
                       const std::string& l);

  const ScreenGeometry geometry_;
  MorKeyboardCatalog& catalog_;
  const MorFeatureList& features_;
  MorKeyboardDelegate* delegate_ = nullptr;
  MorKeyboardDelegate* delegateM_ = nullptr;
  QPointer<MorKeyboardOverlay> container_;
  QPointer<MorKeyboard> keyboardView_, keypadView_;
  QPointer<QWidget> superViewM_;
  QPointer<QPropertyAnimation> hideAnimation_;
  int keyboardType_ = 0;
  bool hiddenKeyboard_ = false;
  bool macroMode_ = false;
  std::string portraitKeypad_, landscapeKeypad_, portraitKeyboard_, landscapeKeyboard_;
  std::string portraitKeyboardM_, landscapeKeyboardM_;
  std::string portraitExternal_, landscapeExternal_;
  LayoutSize keyboardSize_, keypadSize_;
  QPointer<QWidget> readerView_;
  std::unique_ptr<MorBarcodeReader> reader_;
};

// The keyboard seam of the session screen filled by the controller, which it owns.
class MorControllerKeyboards : public MorKeyboardArea {
 public:
  MorControllerKeyboards(const ScreenGeometry& geometry, MorKeyboardCatalog& catalog, const MorFeatureList& features)
      : controller_(std::make_unique<MorKeyboardViewController>(geometry, catalog, features)) {}
  MorKeyboardViewController& controller() const { return *controller_; }

  void attach(QWidget* root) override;
  void loadLayouts(const KeyboardLayoutNames& portrait, const KeyboardLayoutNames& landscape) override;
  void switchToLayout(bool portrait, bool ownLayout, bool external, QRect area) override;
  LayoutSize keyboardSize() const override;
  LayoutSize keypadSize() const override;
  void setHideKeyboard(bool hide) override;
  bool keyboardHidden() const override;
  void setKeyAlpha(double alpha) override;
  void raise() override;
  void setScanEnter(bool on) override { controller_->scanEnter = on; }

 private:
  std::unique_ptr<MorKeyboardViewController> controller_;
};

}  // namespace bv
