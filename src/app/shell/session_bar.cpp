#include "app/shell/session_bar.h"

#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/shell/config_list.h"
#include "app/shell/navigation.h"
#include "app/shell/rules/shell_rules.h"
#include "app/shell/session_screen.h"
#include "platform/forms/popover.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/keylayouts/keyboard_catalog.h"
#include "session/runtime/app.h"
#include "app/delegate/session_delegate.h"
#include "lib/te/te/emulate_index.h"

namespace bv {

MorSessionBar::MorSessionBar(const Parts& parts, QObject* parent)
    : QObject(parent), parts_(parts), frame_(parts.frame) {
  connect(frame_->configureButton(), &QPushButton::clicked, this, &MorSessionBar::configureTapped);
  connect(frame_->connectButton(), &QPushButton::clicked, this, [this] { connectButtonTapped(); });
  connect(frame_->keyboardButton(), &QPushButton::clicked, this, [this] { toggleKeyboard(); });
  connect(frame_->scrollButton(), &QPushButton::clicked, this, [this] { toggleScroll(); });
  connect(frame_->macroButton(), &QPushButton::clicked, this, [this] { macro(); });
  connect(frame_, &SessionScreen::connectLongPressed, this, [this] { connectButtonTapped(true); });
  connect(frame_, &SessionScreen::keyboardLongPressed, this, [this] { toggleKeyboardLongPress(); });
  connect(frame_, &SessionScreen::keyRemapAsked, this, [this](MorKey* key) { mapKey(key); });
}

MorSessionBar::~MorSessionBar() {
  // The Disconnect question still up holds nothing back once the bar goes, and tells
  // nothing more.
  disconnectHeldBy_ = nullptr;
  disconnectHold_.reset();
}

void MorSessionBar::updateNavigationBar() {
  MorConfigModel& model = *parts_.config;
  std::vector<QWidget*> buttons{frame_->keyboardButton()};
  if (model.features().on(MOR_FEATURE_MACRO) && !parts_.phone) buttons.push_back(frame_->macroButton());
  if (parts_.app->mode == kModeCharacter) buttons.push_back(frame_->scrollButton());
  if (!parts_.phone) buttons.push_back(frame_->connectButton());
  frame_->setBarButtons(buttons, parts_.phone);
  if (StringDict* d = model.configuredDictionary()) frame_->setTitle(getTitleWithDictionary(*d, model, parts_.phone));
}

void MorSessionBar::rotated(int orientation) {
  disconnectCancel();
  dismissKeyboardPop();
  dismissMacroPop();
  rotation_ = orientation;
}

// ---------------------------------------------------------------------------
// The Connect button

void MorSessionBar::connectButtonTapped(bool longPress) {
  if (parts_.host->isConnected()) {
    if (longPress) return;
    if (!parts_.phone) return confirmDisconnect(frame_->connectButton(), true, nullptr);
    if (!disconnectRefused()) emit connectOrDisconnect();
    return;
  }
  if (!longPress || parts_.phone) return emit connectOrDisconnect();
  // The connection picker: at most one.
  if (connectPop_ && connectPop_->isVisible()) return;
  dismissConnectPop();
  connectPicker_ = new MorConfigViewController(parts_.host, *parts_.config, *parts_.keyboards, *parts_.printers,
                                               *parts_.macros, parts_.phone, true);
  connectPicker_->resize(316, 396);
  auto* pop = new MorPopover(connectPicker_, "Connection Picker Popover", parts_.window);
  connectPop_ = pop;
  connect(pop, &QObject::destroyed, this, [this](QObject* gone) {
    if (gone == connectPop_) {
      connectPop_ = nullptr;
      connectPicker_ = nullptr;
    }
  });
  pop->presentFrom(frame_->connectButton());
}

void MorSessionBar::askDisconnect(QWidget* anchor, bool underAnchor, std::function<void()> confirmed,
                                  std::function<void()> stay, const std::string& said) {
  // Asked again while the question stands (the window closed over it): the same
  // question stays where the person has it, its yes now doing the later caller's part too.
  if (disconnectPop_ && disconnectPop_->isVisible()) {
    if (confirmed) afterDisconnect_ = std::move(confirmed);
    if (stay) afterStay_ = std::move(stay);
    return;
  }
  disconnectCancel();
  auto* confirm = new MorDiscConfirmViewController(parts_.phone, QString::fromStdString(said));
  auto* pop = new MorPopover(confirm, "Disconnect Confirmation", parts_.window);
  disconnectPop_ = confirm;
  afterDisconnect_ = std::move(confirmed);
  afterStay_ = std::move(stay);
  connect(confirm, &MorDiscConfirmViewController::disconnectConfirmed, this, [this, pop] {
    std::function<void()> then = std::move(afterDisconnect_);
    afterDisconnect_ = nullptr;
    afterStay_ = nullptr;
    pop->dismiss();
    emit connectOrDisconnect();
    if (then) then();
  });
  connect(confirm, &MorDiscConfirmViewController::cancelled, this, [this] { disconnectCancel(); });
  // However it goes (Cancel, Escape, a press beside it), without a yes the person stays.
  connect(pop, &QObject::destroyed, this, [this, confirm] {
    if (disconnectPop_ != confirm) return;
    disconnectPop_ = nullptr;
    afterDisconnect_ = nullptr;
    disconnectDeclined();
  });
  // The question holds back work from outside for as long as it is up, however it goes.
  connect(pop, &QObject::destroyed, this, [this, pop] {
    if (disconnectHeldBy_ != pop) return;
    disconnectHeldBy_ = nullptr;
    disconnectHold_.reset();
  });
  disconnectHeldBy_ = pop;
  // Told while its popover stands (not once that is going: the hold ends with it).
  disconnectHold_ = std::make_unique<OutsideWorkGate::Hold>([this, confirm, pop](const std::string& told) {
    if (disconnectHeldBy_ != pop) return;
    confirm->setWaitingWork(QString::fromStdString(told));
    pop->contentResized();
  });
  pop->presentFrom(anchor, underAnchor ? MorPopover::Placement::BelowRightAligned : MorPopover::Placement::OverTopLeft);
}

void MorSessionBar::confirmClose(std::function<void()> close, std::function<void()> stay, const std::string& said) {
  if (!parts_.host->isConnected()) return close();
  QWidget* button = frame_->connectButton();
  const bool byButton = button->isVisible();
  confirmDisconnect(byButton ? button : parts_.window, byButton, std::move(close), std::move(stay), said);
}

void MorSessionBar::confirmDisconnect(QWidget* anchor, bool underAnchor, std::function<void()> confirmed,
                                      std::function<void()> stay, const std::string& said) {
  if (disconnectRefused()) {
    if (stay) stay();
    return;
  }
  askDisconnect(anchor, underAnchor, std::move(confirmed), std::move(stay), said);
}

bool MorSessionBar::disconnectRefused() {
  if (!parts_.config->features().on(MOR_FEATURE_PREVENT_DISCONNECT) || !parts_.app->preventDisconnect) return false;
  showOneButtonAlert("Cannot Disconnect", "Disconnection must be performed by the host.", "OK");
  return true;
}

void MorSessionBar::disconnectDeclined() {
  if (std::function<void()> stay = std::exchange(afterStay_, nullptr)) stay();
}

void MorSessionBar::dismissConnectPop() {
  // Deleted once the loop is back (the picker may be what called).
  if (QWidget* pop = connectPop_) {
    connectPop_ = nullptr;
    connectPicker_ = nullptr;
    static_cast<MorPopover*>(pop)->dismiss();
  }
}

void MorSessionBar::disconnectCancel() {
  afterDisconnect_ = nullptr;
  if (QWidget* confirm = disconnectPop_) {
    disconnectPop_ = nullptr;
    if (auto* pop = qobject_cast<MorPopover*>(confirm->parentWidget())) pop->dismiss();
  }
  disconnectDeclined();
}

// ---------------------------------------------------------------------------
// The keyboard and scroll buttons

void MorSessionBar::toggleKeyboardLongPress() {
  int type = frame_->keyboardType() == 0 ? 2 : 0;
  if (type != 0) return frame_->setOnScreenKeyboard(false);
  // Shown again: opaque, and so it stays for this orientation of the configuration.
  MorConfigModel& model = *parts_.config;
  std::optional<std::string> file = model.configuredWith();
  if (file && model.dictionaryWithFilename(*file)) {
    model.setValueForKeyInDictionaryWithFilename("0", portrait() ? "kbdTransparentP" : "kbdTransparentL", *file);
    model.saveDictionaryWithFilename(*file, false);
    frame_->useDictionary(*model.dictionaryWithFilename(*file), false);
  }
  frame_->setOnScreenKeyboard(true);
}

void MorSessionBar::toggleKeyboard() {
  if (!parts_.phone) {
    if (keyboardPop_ && keyboardPop_->isVisible()) return;
    dismissKeyboardPop();
  }
  const KeyboardLayoutNames& names = frame_->layoutNames(portrait());
  const MorFeatureList& features = parts_.config->features();
  int mask = keyboardPickerMask(portrait(), features.on(MOR_FEATURE_KEY_REMAP), features.on(MOR_FEATURE_CAMERA_SCAN));
  auto* picker = new MorKeybPicker(*parts_.keyboards, &frame_->keyboardController(), mask,
                                   static_cast<int>(parts_.app->mode), names.main, names.keypad, names.external);
  frame_->setOnScreenKeyboard(true);
  frame_->redisplay();
  // The slider shows transparency, the keyboard keeps its opacity.
  picker->setKbdTransparent(frame_->isKeyboardTransparent());
  picker->setKbdAlpha(1.0f - static_cast<float>(frame_->kbdAlpha()));
  picker->delegate = this;
  picker->scanBarcode = [this] {
    dismissKeyboardPop();
    frame_->redisplay();
    frame_->keyboardController().zBarScan();
  };
  // Keys to remap are chosen on the session's own layouts.
  if (MorKeyRemapSection* remap = picker->remapSection()) {
    auto own = [](const std::string& name) { return name == kSystemKeyboardLayout ? std::string() : name; };
    remap->capturePortrait = own(frame_->layoutNames(true).main);
    remap->captureLandscape = own(frame_->layoutNames(false).main);
  }
  picker->resize(320, 480);
  keyboardPicker_ = picker;
  keyboardPop_ = presentPopover(picker, parts_.phone ? "Keyboards" : "Keyboards Popover", frame_->keyboardButton(),
                                [this](QWidget*) {
                                  if (parts_.phone) iPhoneKeyboardSelected();
                                });
}

void MorSessionBar::iPhoneKeyboardSelected() {
  dismissKeyboardPop();
  frame_->resetSavedWidthHeight();
  frame_->redisplay();
}

void MorSessionBar::dismissKeyboardPop() { closePopover(keyboardPop_); }

void MorSessionBar::layoutSelected(const std::string& name, int layoutType) {
  MorKeyboardFile* file = parts_.keyboards->keyboardFile();
  if (!file || file->layouts.empty()) return;  // no layout file loaded
  if (MorKeyboardModel* layout = file->getKeyboard(name)) layoutType = layout->layoutType;
  MorConfigModel& model = *parts_.config;
  std::optional<std::string> tpx = model.configuredWith();
  if (!tpx || !model.dictionaryWithFilename(*tpx)) return;
  model.setValueForKeyInDictionaryWithFilename(name, layoutKeyForType(layoutType, rotation_), *tpx);
  frame_->useDictionary(*model.dictionaryWithFilename(*tpx), true);
  model.saveDictionaryWithFilename(*tpx, true);
}

void MorSessionBar::transparentValueChanged(float slider, bool on) {
  if (!parts_.phone && !keyboardPop_) return;
  TransparencyChange change =
      transparencyChange(slider, on, frame_->isKeyboardTransparent(), static_cast<float>(frame_->kbdAlpha()));
  if (!change.save()) return;
  MorConfigModel& model = *parts_.config;
  std::optional<std::string> tpx = model.configuredWith();
  const bool stored = tpx && model.dictionaryWithFilename(*tpx);
  if (change.setTransparent) {
    frame_->setKeyboardTransparent(on);
    if (stored) model.setValueForKeyInDictionaryWithFilename(on ? "1" : "0", transparentKeyFor(rotation_), *tpx);
  }
  if (change.setAlpha) {
    if (stored) model.setValueForKeyInDictionaryWithFilename(alphaText(change.alpha), alphaKeyFor(rotation_), *tpx);
    frame_->setKbdAlpha(change.alpha);
  }
  if (stored) model.saveDictionaryWithFilename(*tpx, false);
  frame_->redisplay();
}

void MorSessionBar::toggleScroll() {
  if (parts_.app->mode != kModeCharacter) return;
  frame_->setZoomMode(!frame_->scrollButton()->isChecked());
}

// ---------------------------------------------------------------------------
// The key editor

void MorSessionBar::mapKey(MorKey* key) {
  if (!key || !key->macroLabel.empty()) return;  // a macro key is not remapped here
  dismissKeyEditPop();
  auto* editor = new MorKeyEditViewController(key, *parts_.keymap);
  editor->delegate = this;
  connect(editor, &MorKeyEditViewController::keyRemapped, &frame_->keyboardController(),
          &MorKeyboardViewController::keymapChanged);
  keyEditor_ = editor;
  editPop_ = presentPopover(editor, parts_.phone ? "Edit Key" : "Edit Key Popover", frame_->keyboardButton(),
                            [this](QWidget* pop) { popoverControllerDidDismissPopover(pop); });
  editor->keySends->setFocus();
  emit keyEditorShown();
}

void MorSessionBar::mapKeyReset(MorKeyEditViewController* editor) {
  if (!editor) return;
  if (editor->wasReset)
    editor->apply();  // drops the key's entry and tells every keyboard
  else if (editor->key())
    frame_->keyboardController().keymapChanged(editor->key()->realKeyValue());
  dismissKeyEditPop();
  // No editor is left open: the session screen is what shows.
  emit keyEditorGone();
}

void MorSessionBar::dismissKeyEditPop() {
  keyEditor_ = nullptr;
  closePopover(editPop_);
}

// ---------------------------------------------------------------------------
// The macro button

void MorSessionBar::macro() {
  dismissMacroPop();
  QWidget* screen = parts_.host->macroScreen();
  if (!screen) return;
  macroPop_ = presentPopover(screen, parts_.phone ? "Macros" : "Macro Popover", frame_->macroButton(),
                             [this](QWidget* pop) { popoverControllerDidDismissPopover(pop); });
  emit macroScreenShown();
}

void MorSessionBar::dismissMacroPop() {
  closePopover(macroPop_);
  emit macroScreenGone(false);
}

void MorSessionBar::setMacroButtonState(const char* title, const char* colour, bool toSession) {
  QPushButton* b = frame_->macroButton();
  b->setText(title);
  b->setStyleSheet(QString("QPushButton { color: white; background: %1; border-radius: 4px; }").arg(colour));
  if (!toSession) return;
  dismissMacroPop();
  emit sessionScreenWanted();
}

void MorSessionBar::popoverControllerDidDismissPopover(QWidget* popover) {
  if (popover && popover == macroPop_) {
    if (parts_.phone) closePopover(macroPop_);
    macroPop_ = nullptr;
    frame_->setFocus();
    emit macroScreenGone(true);
    return;
  }
  if (!popover || popover != editPop_) return;
  if (keyEditor_) keyEditor_->apply();
  dismissKeyEditPop();
  emit keyEditorGone();
  frame_->setFocus();
}

bool MorSessionBar::showingPopover() const {
  auto showing = [](const QWidget* w) { return w && w->isVisible(); };
  return showing(keyboardPop_) || showing(macroPop_) || showing(disconnectPop_) || showing(connectPop_) ||
         showing(editPop_);
}

// ---------------------------------------------------------------------------
// The popovers

QWidget* MorSessionBar::presentPopover(QWidget* screen, const char* name, QWidget* anchor,
                                       std::function<void(QWidget*)> closed) {
  if (parts_.phone) {
    auto* modal = new MorModalScreen(screen, name, "Done");
    connect(modal, &MorModalScreen::done, this, [modal, closed] {
      if (closed) closed(modal);
    });
    parts_.root->presentModal(modal);
    return modal;
  }
  auto* pop = new MorPopover(screen, name, parts_.window);
  connect(pop, &MorPopover::dismissedByUser, this, [pop, closed] {
    if (closed) closed(pop);
  });
  pop->presentFrom(anchor);
  return pop;
}

void MorSessionBar::closePopover(QPointer<QWidget>& field) {
  QWidget* pop = field;
  field = nullptr;
  if (!pop) return;
  if (parts_.phone) {
    if (parts_.root->presented() == pop) parts_.root->dismissModal();
  } else if (auto* p = qobject_cast<MorPopover*>(pop)) {
    p->dismiss();
  }
}

}  // namespace bv
