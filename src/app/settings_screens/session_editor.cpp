#include "app/settings_screens/session_editor.h"
#include "app/settings_screens/problem_banner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "app/settings_screens/rules/editor_rules.h"
#include "app/settings_screens/key_menu.h"
#include "app/settings_screens/magstripe_settings.h"
#include "app/settings_screens/orientation_settings.h"
#include "app/settings_screens/pickers.h"
#include "app/settings_screens/printer_config_screen.h"
#include "session/macros/macro_model.h"
#include "session/runtime/app.h"
#include "lib/util/config_key.h"
#include "lib/util/ini.h"
#include "platform/forms/forms.h"
#include "platform/forms/popover.h"
#include "platform/settings/user_defaults.h"
#include "platform/forms/plain_label.h"

namespace bv {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }
int integerOf(const std::string& text) { return std::atoi(text.c_str()); }

// Selector tags of the editor's lists.
enum SelectorTag { kTagPrintScreen = 0, kTagPrintTrans = 1, kTagNRCS = 2, kTagMultinational = 3, kTagCodepage = 4,
                   kTagExternalKeymap = 5 };
constexpr int kTagDemo = 1000;

std::string autoConnectKey() { return UserDefaults::prefixed("autoConnectFilename"); }

QStringList toList(const std::vector<std::string>& v) {
  QStringList out;
  for (const std::string& e : v) out << q(e);
  return out;
}

// The names of the translation tables in a code-page file that end in suffix, without it.
QStringList codepageNames(bool ibm, const char* suffix, const std::optional<std::string>& prefix = std::nullopt) {
  std::string path = app_codepage_file_path_for(ibm ? 1 : 0);
  if (path.empty()) return {};
  return toList(MorCodepageModel::codepagesWithPrefix(MorCodepageModel::codepagesOfFile(path), prefix, suffix, true));
}

QStringList externalKeymapNames() {
  std::string path = app_external_keyboard_path();
  std::vector<char> buffer(6144, '\0');
  if (!path.empty()) IniGetSectionNames(buffer.data(), buffer.size(), path.c_str());
  QStringList names;
  // A list of names each ended by a zero byte, the list by a second one.
  for (const char* p = buffer.data(); *p; p += strlen(p) + 1) {
    QString name = QString::fromUtf8(p);
    int dot = static_cast<int>(name.lastIndexOf('.'));
    names << (dot > 0 ? name.left(dot) : name);
  }
  if (names.isEmpty()) names << QString();
  return names;
}

}  // namespace

MorConfigDetailViewController::MorConfigDetailViewController(MorConfigModel& config, MorPrintConfigModel& printers,
                                                             MorMacroModel& macros, bool phone, QWidget* parent)
    : QWidget(parent), config_(config), printers_(printers), macros_(macros), phone_(phone) {
  setAccessibleName("Settings");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(8, 4, 8, 4);
  // Phone: back to the list; tablet: back to Global Options under the editor.
  back_ = new QPushButton(phone ? "Configurations" : "Global Options", this);
  back_->setAccessibleName(phone ? "Back to Configurations" : "Back to Global Options");
  pressWithBackKeys(this, back_);  // Escape and Alt+Left, as on every pushed page
  bar->addWidget(back_);
  title_ = plainLabel(this);
  title_->setAlignment(Qt::AlignCenter);
  title_->setAccessibleName("Configuration Title");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  bar->addWidget(title_, 1);
  connect_ = new QPushButton("Connect", this);
  connect_->setAccessibleName("Connect to Configuration");
  connect_->setDefault(true);
  bar->addWidget(connect_);
  column->addLayout(bar);
  problem_ = problemBanner(this);
  column->addWidget(problem_);
  form_ = new MorForm(this);
  form_->didSelectCell = [this](MorFormRow* row) { didSelectCell(row); };
  form_->onRefused = [this](const QString& message) { showProblem(message); };
  form_->onTaken = [this](const QString& told) { takeBackOn(problem_, told); };
  column->addWidget(form_, 1);
  shown_ = new MorScreenPresenter(this, "Back to Settings");
  forwardScreenStack(shown_, this);
  buildMode(kModeTE);
  setEnabled(false);
}

MorConfigDetailViewController::~MorConfigDetailViewController() {
  endLease();  // a screen still shown over it outlives it
  if (emulationController_ && !emulationController_->parent()) delete emulationController_;
}

QString MorConfigDetailViewController::property(const std::string& name) const {
  auto it = props_.find(name);
  return it == props_.end() ? QString() : it->second;
}

bool MorConfigDetailViewController::ibm() const { return d_ && isIBMEmulation(integerOf(d_->value("emulate"))); }

int MorConfigDetailViewController::colorMode() const {
  return configMode_ == kMode3270 ? 1 : configMode_ == kMode5250 ? 2 : 0;
}

void MorConfigDetailViewController::setConnectedTitle(bool connectedToThis) {
  if (configMode_ == kModeBrowser) return;
  connect_->setText(connectedToThis ? "Disconnect" : "Connect");
}

void MorConfigDetailViewController::showProblem(const QString& message) {
  showProblemOn(problem_, message);
}

bool MorConfigDetailViewController::featureOn(int feature) const { return config_.features().on(feature); }

// ---------------------------------------------------------------------------
// Loading

void MorConfigDetailViewController::closePages() {
  dismissPicker();  // a shown page writes back as it hides
  endLease();       // and nothing afterwards, when it is deleted
}

void MorConfigDetailViewController::endLease() {
  if (lease_) *lease_ = nullptr;
  lease_.reset();
}

void MorConfigDetailViewController::useDictionary(StringDict* configuration) {
  endLease();
  dismissPicker();
  problem_->hide();
  pageNumbers_ = StringDict();
  d_ = configuration;
  setEnabled(d_ != nullptr);
  if (!d_) return;
  StringDict& d = *d_;
  props_["configTitle"] = q(d.value("ConfigTitle"));
  title_->setText(q(MorFileHandler::shownName(d.value("ConfigTitle"))));
  bool web = featureOn(MOR_FEATURE_WEB), te = featureOn(MOR_FEATURE_TE), f5250 = featureOn(MOR_FEATURE_5250),
       f3270 = featureOn(MOR_FEATURE_3270);
  int kinds = web + te + f5250 + f3270;
  int type = integerOf(d.value("configType"));
  auto emulationByIndex = [&] {
    int e = integerOf(d.value("emulate"));
    buildMode(is3270Emulation(e) ? kMode3270 : is5250Emulation(e) ? kMode5250 : kModeTE);
    useDictionaryForEmulationMode();
  };
  if (type == 2 && kinds >= 2) {
    buildMode(kModeAsk);
    props_["hostname"] = "";
  } else if (type == 2 && kinds == 1) {
    if (f3270) {
      mergeDefaultTEDictionaryForMode(1);
      buildMode(kMode3270);
      useDictionaryForEmulationMode();
    } else if (f5250) {
      mergeDefaultTEDictionaryForMode(2);
      buildMode(kMode5250);
      useDictionaryForEmulationMode();
    } else if (web) {
      buildMode(kModeBrowser);
      useDictionaryForBrowserMode();
    } else {
      mergeDefaultTEDictionaryForMode(0);
      buildMode(kModeTE);
      useDictionaryForEmulationMode();
    }
  } else if (type == 1 && web) {
    buildMode(kModeBrowser);
    useDictionaryForBrowserMode();
  } else {
    emulationByIndex();
  }
  if (MorFormRow* name = form_->row("Name")) name->setEditable(props_["configTitle"] != "Default");
  form_->reloadValues();
}

void MorConfigDetailViewController::mergeDefaultTEDictionaryForMode(int mode) {
  if (!d_) return;
  std::string title = d_->value("ConfigTitle"), file = d_->value("Filename");
  bool hadFile = d_->has("Filename");
  *d_ = model().defaultDictionaryForMode(mode);
  d_->set("ConfigTitle", title);
  if (hadFile) d_->set("Filename", file);
  d_->set("configType", "0");
}

void MorConfigDetailViewController::useDictionaryForBrowserMode() {
  const StringDict& d = *d_;
  std::string node = d.value("node");
  props_["hostname"] = q(node.substr(0, node.find('|')));
  props_["autoLaunchQR"] = QString::number(integerOf(d.value("autoLaunchQR")) != 0);
  props_["scanEnter"] = QString::number(integerOf(d.value("scanEnter")));
  connect_->setText("Reload");
}

void MorConfigDetailViewController::useDictionaryForEmulationMode() {
  StringDict& d = *d_;
  if (configMode_ == kMode3270) d.set("emulate", "25");
  if (configMode_ == kMode5250) d.set("emulate", "23");
  std::optional<std::string> connected = connectedTo ? connectedTo() : std::nullopt;
  connect_->setText(connected && *connected == d.value("Filename") ? "Disconnect" : "Connect");
  std::string node = d.value("node");
  props_["hostname"] = q(node.substr(0, node.find('|')));
  props_["username"] = q(d.value("user"));
  props_["passwordHash"] = q(d.value("passwordHash"));
  std::optional<std::string> password =
      d.value("passwordHash").empty() ? std::nullopt : model().getPasswordForHash(d.value("passwordHash"));
  props_["password"] = q(password.value_or(""));
  shownPassword_ = props_["password"];
  props_["autologinMacroHash"] = q(d.value("autologinMacroHash"));
  // A file name that names no macro leaves the title empty (the row shows nothing).
  std::shared_ptr<MorMacroObject> macro =
      d.value("autologinMacroHash").empty() ? nullptr : macros_.macroObjectForHash(d.value("autologinMacroHash"));
  props_["autologinMacro"] = macro ? q(MorFileHandler::shownName(macro->title)) : QString();
  props_["printScreen"] = printerConfigTitle(printers_, d.value("printScreenHash"));
  props_["printScreenHash"] = q(d.value("printScreenHash"));
  props_["printTrans"] = printerConfigTitle(printers_, d.value("printTransHash"));
  props_["printTransHash"] = q(d.value("printTransHash"));
  for (const char* key : {"bsdel", "scanEnter", "autoreconnect", "preventDisconnect", "MBMode", "maskpar", "charset"})
    props_[key] = QString::number(integerOf(d.value(key)));
  props_["autologin"] = QString::number(integerOf(d.value("autologin")));
  props_["autologinMacroDisplay"] = props_["autologin"].toInt() ? props_["autologinMacro"] : QString();
  int charset = integerOf(d.value("charset"));
  props_["nrcscodepage"] = (charset >= 0 && charset < 14) ? QString(NRCSArray()[charset]) : QString();
  props_["cpdecmn"] = q(d.value("cpdecmn"));
  std::optional<std::string> name;
  if (configMode_ == kMode3270) {
    name = emulationController()->emulationNameFromNumber(integerOf(d.value("em3270idx")));
    props_["extAttr"] = QString::number(integerOf(d.value("TE3270EnExAtt")));
  } else if (configMode_ == kMode5250) {
    name = emulationController()->emulationNameFromNumber(integerOf(d.value("em5250idx")));
  } else {
    name = emulationController()->emulationNameFromNumber(integerOf(d.value("emulate")));
  }
  props_["emulation"] = q(name.value_or(""));
  props_["codepage"] = q(d.value("cptrxin"));
  props_["externalKeymap"] = q(d.value("externalKeymap"));
  props_["teltermtype"] = q(d.value("teltermtype"));
  props_["wruchar"] = q(d.value("wruchar"));
  props_["wru"] = q(d.value("wru"));
  ConnectionChoice c = loadConnection(d, ibm());
  setProtocol(c.protocol);
  // The stored port wins over the protocol's; stored numbers show as they are, so that one
  // that is not a number is refused naming it, never replaced.
  props_["port"] = q(c.port);
  props_["telnetKeepAlive"] = d.value("telnetkeepalive").empty() ? "0" : q(d.value("telnetkeepalive"));
  reloadColorCells();
  std::string automatic = standardUserDefaults().stringForKey(autoConnectKey());
  props_["autoconnect"] = QString::number(!automatic.empty() && automatic == d.value("Filename"));
  props_["scrollPosition"] = QString::number(integerOf(d.value("scrollPosition")) != 0);
  setupEmulation();
  form_->reloadValues();
}

void MorConfigDetailViewController::setProtocol(int protocol) {
  auto old = props_.find("protocol");
  bool changed = old == props_.end() || old->second.toInt() != protocol;
  props_["protocol"] = QString::number(protocol);
  if (changed) props_["port"] = QString::number(defaultPortForProtocol(protocol, ibm()));
  form_->reloadValues();
}

void MorConfigDetailViewController::setupEmulation() {
  if (!d_) return;
  StringDict& d = *d_;
  if (protocolRow_)
    protocolRow_->setSegments(ibm() ? QStringList{"Telnet", "STARTTLS", "SSL/TLS"} : QStringList{"Telnet", "SSH"});
  bool tablet = !phone_;
  if (integerOf(d.value("emulate")) == 20 && tablet && d.has("emulate")) {
    d.set("kbdLayoutP", "IBM 3151 English.P");
    d.set("kbdLayoutL", "IBM 3151 English.L");
  } else {
    if (d.value("kbdLayoutP") == "IBM 3151 English.P") d.set("kbdLayoutP", "PC English.P");
    if (d.value("kbdLayoutL") == "IBM 3151 English.L") d.set("kbdLayoutL", "PC English.L");
  }
}

void MorConfigDetailViewController::reloadColorCells() {
  if (!d_) return;
  std::vector<ColorSlot> modeSlots = colorSlotsForMode(colorMode());
  for (MorFormRow* row : colorCells_)
    for (const ColorSlot& slot : modeSlots)
      if (slot.slot == row->tag())
        row->setBadgeColor(MorColorPickerViewController::colorFromDictionary(*d_, integerOf(d_->value(slot.key))));
}

// ---------------------------------------------------------------------------
// Building

MorFormRow* MorConfigDetailViewController::bound(void* section, int kind, const QString& title, const std::string& p) {
  FormBinding b{[this, p] { return property(p); },
                [this, p](const QString& v) {
                  if (p == "protocol")
                    setProtocol(v.toInt());
                  else
                    props_[p] = v;
                  if (p == "autologin") props_["autologinMacroDisplay"] = v.toInt() ? props_["autologinMacro"] : QString();
                }};
  return form_->addRow(static_cast<MorFormSection*>(section), static_cast<FormRowKind>(kind), title, std::move(b));
}

void MorConfigDetailViewController::buildMode(Mode mode) {
  if (configMode_ == mode) return;
  dismissPicker();
  // The keyboard on a row that goes (the connection type just chosen) stays in the editor:
  // on the first field of the new rows, never on whatever follows the editor (the list
  // bar's Done, which a Return would press).
  QWidget* focus = QApplication::focusWidget();
  const bool hadFocus = focus && form_->isAncestorOf(focus);
  configMode_ = mode;
  if (mode != kModeBrowser && mode != kModeAsk && emulationController_) {
    emulationController_->deleteLater();
    emulationController_ = nullptr;
  }
  form_->clear();
  protocolRow_ = nullptr;
  colorWaiting_ = nullptr;
  colorCells_.clear();
  buildCommonSection();
  if (mode == kModeAsk) buildAskMode();
  else if (mode == kModeBrowser) buildBrowserMode();
  else buildEmulationMode();
  if (hadFocus) focusFirstField();
}

void MorConfigDetailViewController::focusFirstField() {
  for (MorFormRow* row : form_->rows()) {
    QWidget* control = row->control();
    if (!control || !(control->focusPolicy() & Qt::TabFocus) || !control->isEnabled()) continue;
    control->setFocus(Qt::OtherFocusReason);
    return;
  }
}

void MorConfigDetailViewController::buildCommonSection() {
  bool web = featureOn(MOR_FEATURE_WEB);
  QString header = !web ? "Configuration Name"
                   : configMode_ == kModeTE ? "Terminal Configuration Name"
                   : configMode_ == kModeBrowser ? "Browser Configuration Name"
                                                 : "Configuration Name";
  bound(form_->addSection(header), int(FormRowKind::Text), "Name", "configTitle");
}

void MorConfigDetailViewController::buildAskMode() {
  MorFormSection* kinds = form_->addSection("Connection Type");
  struct Kind {
    const char* title;
    int tag;
    MorFeature feature;
  } const table[] = {{"Web Browser", kModeBrowser, MOR_FEATURE_WEB},
                     {"UNIX Terminal Emulation", kModeTE, MOR_FEATURE_TE},
                     {"3270 Terminal Emulation", kMode3270, MOR_FEATURE_3270},
                     {"5250 Terminal Emulation", kMode5250, MOR_FEATURE_5250}};
  for (const Kind& k : table)
    if (featureOn(k.feature)) form_->addRow(kinds, FormRowKind::Plain, k.title)->setTag(k.tag);
}

void MorConfigDetailViewController::buildBrowserMode() {
  MorFormSection* c = form_->addSection("Connection");
  bound(c, int(FormRowKind::Text), "URL", "hostname")->setPlaceholder("<Required>");
  form_->addRow(c, FormRowKind::Plain, "Use Demo Application")->setTag(kTagDemo);
  bound(c, int(FormRowKind::Switch), "Launch QR Code", "autoLaunchQR");
  bound(c, int(FormRowKind::Switch), "Scan Send CR", "scanEnter");
  MorFormSection* k = form_->addSection("Keyboard");
  form_->addRow(k, FormRowKind::Plain, "Portrait Settings");
  form_->addRow(k, FormRowKind::Plain, "Landscape Settings");
  buildGlobalSection();
}

void MorConfigDetailViewController::buildEmulationMode() {
  const bool te = configMode_ == kModeTE, is3270 = configMode_ == kMode3270, ibmMode = !te;
  const int text = int(FormRowKind::Text), number = int(FormRowKind::Number), sw = int(FormRowKind::Switch),
            label = int(FormRowKind::Label);
  MorFormSection* c = form_->addSection("Connection");
  bound(c, text, "Hostname", "hostname")->setPlaceholder("<Required>");
  bound(c, number, "Port", "port")->setCheck(numberCheck(*numberRangeOf("port")));
  protocolRow_ = bound(c, int(FormRowKind::Segmented), "Prot.", "protocol");
  if (ibmMode) {
    bound(c, text, "LU Name", "teltermtype");
    bound(c, number, "Keep Alive Timer", "telnetKeepAlive")->setCheck(numberCheck(*numberRangeOf("telnetkeepalive")));
  }
  bound(c, text, "Username", "username")->setPlaceholder(te ? "<Required for SSH>" : "");
  bound(c, int(FormRowKind::SecureText), "Password", "password")
      ->setPlaceholder(phone_ ? "<Blank to Prompt>" : "<Leave Blank to Prompt>");
  if (featureOn(MOR_FEATURE_AUTOLOGIN)) {
    bound(c, sw, "Auto Login", "autologin");
    bound(c, label, "Auto Login Macro", "autologinMacroDisplay");
  }
  if (featureOn(MOR_FEATURE_AUTOCONNECT)) bound(c, sw, "Auto Connect", "autoconnect");
  if (featureOn(MOR_FEATURE_AUTORECONNECT)) bound(c, sw, "Auto Reconnect", "autoreconnect");
  if (featureOn(MOR_FEATURE_PREVENT_DISCONNECT)) bound(c, sw, "Prevent Disconnect", "preventDisconnect");
  if (te) form_->addRow(c, FormRowKind::Plain, "Manage SSH Keys");

  MorFormSection* t = form_->addSection("Terminal Emulator Settings");
  bound(t, label, "Emulation", "emulation");
  if (is3270) bound(t, sw, "Extended Attributes", "extAttr");
  if (te) {
    bound(t, text, "Terminal Type String", "teltermtype")->setPlaceholder("<Optional Override>");
    bound(t, sw, phone_ ? "BS Sends DEL" : "Backspace Sends DEL", "bsdel");
  } else {
    bound(t, sw, phone_ ? "Destructive BS" : "Destructive Backspace", "bsdel");
  }
  bound(t, sw, "Scan Send CR", "scanEnter");
  if (featureOn(31)) form_->addRow(t, FormRowKind::Plain, "Magstripe Reader Settings");
  form_->addRow(t, FormRowKind::Plain, "Portrait Settings");
  form_->addRow(t, FormRowKind::Plain, "Landscape Settings");
  bound(t, int(FormRowKind::Segmented), "Scroll Pos", "scrollPosition")->setSegments({"Bottom", "Top"});
  if (te) bound(t, sw, "Host UTF8 Support", "MBMode");
  bound(t, label, "Host Code Page", "codepage");
  if (te) {
    bound(t, label, "VT100 NRCS", "nrcscodepage");
    bound(t, label, "VT200 Multinational", "cpdecmn");
    bound(t, label, "External Kbd Map", "externalKeymap");
    bound(t, sw, phone_ ? "Ignore Graphics Par." : "Ignore Graphics Parity", "maskpar");
    bound(t, text, "WRU Answer Back", "wru");
    bound(t, text, "WRU Inquire", "wruchar");
  }
  if (featureOn(MOR_FEATURE_PRINT_SCREEN) || featureOn(MOR_FEATURE_PRINT_TRANSPARENT)) {
    MorFormSection* p = form_->addSection("Printer Settings");
    bound(p, label, "Print Screen Printer", "printScreen");
    bound(p, label, "Transparent Printer", "printTrans");
    form_->addRow(p, FormRowKind::Plain, "Printer Settings");
  }
  MorFormSection* colours = form_->addSection("Color Settings");
  for (const ColorSlot& slot : colorSlotsForMode(colorMode())) {
    MorFormRow* row = form_->addRow(colours, FormRowKind::Plain, slot.title);
    row->setTag(slot.slot);
    row->setBadgeColor(MorColorPickerViewController::colorFromIndex(1));
    colorCells_.push_back(row);
  }
  buildGlobalSection();
}

void MorConfigDetailViewController::buildGlobalSection() {
  bool hide = featureOn(MOR_FEATURE_TITLE_BAR_HIDE), lock = featureOn(MOR_FEATURE_ROTATION_LOCK);
  if (!hide && !lock) return;
  MorFormSection* g = form_->addSection("");
  if (hide)
    form_->addRow(g, FormRowKind::Switch, "Hide Title Bar",
                  {[this] { return QString::number(model().hideTitleBar()); },
                   [this](const QString& v) { model().setHideTitleBar(v.toInt() != 0); }});
  if (lock)
    form_->addRow(g, FormRowKind::Switch, "Rotation Lock",
                  {[this] { return QString::number(model().rotationLock()); },
                   [this](const QString& v) { model().setRotationLock(v.toInt() != 0, 1); }});
}

// ---------------------------------------------------------------------------
// Taps and pickers

MorEmulationViewController* MorConfigDetailViewController::emulationController() {
  if (!emulationController_) {
    emulationController_ = configMode_ == kMode3270   ? MorEmulationViewController::initAs3270(model().features())
                           : configMode_ == kMode5250 ? MorEmulationViewController::initAs5250(model().features())
                                                      : MorEmulationViewController::initAsUNIX(model().features());
    connect(emulationController_, &MorEmulationViewController::emulationSelected, this,
            &MorConfigDetailViewController::emulationSelected);
    shown_->keep(emulationController_);  // kept for the next time
  }
  return emulationController_;
}

void MorConfigDetailViewController::show(QWidget* picker, MorFormRow* from) {
  if ((phone_ || !from) && hasScreenStack()) {
    // A pushed list gets a way back to the editor; these menus carry their own.
    shown_->push(picker, qobject_cast<MorEmulationMenu*>(picker) || qobject_cast<MorMagstripeMenu*>(picker));
    return;
  }
  // Tablet: a popover beside the tapped row.
  picker->resize(picker == emulationController_ ? QSize(320, 480) : picker->size().expandedTo(QSize(320, 200)));
  shown_->popOver(picker, from, picker->accessibleName() + " Popover");
}

void MorConfigDetailViewController::dismissPicker() { shown_->close(); }

QWidget* MorConfigDetailViewController::shownPicker() const { return shown_->shown(); }

bool MorConfigDetailViewController::hasScreenStack() const {
  return isSignalConnected(QMetaMethod::fromSignal(&MorConfigDetailViewController::pushScreen));
}

void MorConfigDetailViewController::didSelectCell(MorFormRow* row) {
  if (!d_) return;
  QString title = row->title();
  // Every list opens with the focus on the current choice (marked or not, as the list
  // is), so Return at once keeps it.
  auto selector = [&](int tag, const QString& header, const QStringList& items, std::function<void(MorSimpleSelector*)> current) {
    auto* s = new MorSimpleSelector(tag, header, items);
    connect(s, &MorSimpleSelector::selected, this, &MorConfigDetailViewController::selectedIndex);
    current(s);
    show(s, row);
  };
  if (row->tag() == kTagDemo) {
    props_["hostname"] = "file://" + q(MorFileHandler::browserAppFilePath());
    form_->reloadValues();
  } else if (title == "Emulation") {
    MorEmulationViewController* e = emulationController();
    const char* key = configMode_ == kMode3270 ? "em3270idx" : configMode_ == kMode5250 ? "em5250idx" : "emulate";
    e->selectByEmulationNumber(integerOf(d_->value(key)));
    show(e, row);
  } else if (title == "Auto Login Macro") {
    if (!chooseMacro) return;
    // Character mode: its own macros; 3270 and 5250: the IBM macros of that mode.
    int mode = configMode_ == kMode3270 ? 1 : configMode_ == kMode5250 ? 2 : 0;
    if (QWidget* picker = chooseMacro(mode == 0 ? 1 : 0, mode, [this](const std::string& file, const std::string& t) {
          macroSelected(file, t);
        })) {
      picker->resize(320, 480);  // the tablet's popup: the size of the emulation list
      makeDefaultRow(picker, props_["autologinMacro"]);
      show(picker, row);
    }
  } else if (title == "Host Code Page") {
    QStringList items = configMode_ == kMode3270   ? QStringList{"US English", "German", "French"}
                        : configMode_ == kMode5250 ? codepageNames(true, ".unicode")
                                                   : codepageNames(false, ".cpo");
    selector(kTagCodepage, "Codepages", items, [&](MorSimpleSelector* s) { s->selectByName(props_["codepage"]); });
  } else if (title == "VT100 NRCS") {
    QStringList names;
    for (const char* n : NRCSArray()) names << n;
    selector(kTagNRCS, "VT NRCS", names, [&](MorSimpleSelector* s) { s->selectByIndex(props_["charset"].toInt()); });
  } else if (title == "VT200 Multinational") {
    selector(kTagMultinational, "VT Multinational", codepageNames(false, "", std::string("VT200 Multinational")),
             [&](MorSimpleSelector* s) { s->selectByName(props_["cpdecmn"]); });
  } else if (row->tag() >= 1 && row->tag() <= 15 && row->kind() == FormRowKind::Plain &&
             std::find(colorCells_.begin(), colorCells_.end(), row) != colorCells_.end()) {
    colorWaiting_ = row;
    auto* picker = new MorColorPickerViewController(*d_, configMode_ != kModeTE);
    for (const ColorSlot& slot : colorSlotsForMode(colorMode()))
      if (slot.slot == row->tag()) picker->selectByPaletteNumber(integerOf(d_->value(slot.key)));
    connect(picker, &MorColorPickerViewController::colorSelected, this, &MorConfigDetailViewController::colorSelected);
    show(picker, row);
  } else if (title == "Portrait Settings" || title == "Landscape Settings") {
    auto* menu = new MorEmulationMenu(title == "Portrait Settings" ? 1 : 0, configMode_);
    if (!lease_) lease_ = std::make_shared<StringDict*>(d_);
    menu->useDictionary(lease_);
    // Written only while the lease holds, so only into this editor on this configuration.
    menu->onWritten = [this](const StringDict& numbers) {
      for (const auto& [key, value] : numbers.entries()) pageNumbers_.set(key, value);
    };
    menu->setOnBack([this] { dismissPicker(); });
    if (chooseLayout)
      menu->chooseLayout = [this, menu](MorFormRow* r, int mask, std::function<void(const std::string&)> chosen) {
        chooseLayout(menu, r, mask, std::move(chosen));
      };
    show(menu, nullptr);
  } else if (title == "Magstripe Reader Settings") {
    auto* menu = new MorMagstripeMenu(d_);
    menu->setOnBack([this] { dismissPicker(); });
    show(menu, nullptr);
  } else if (title == "Manage SSH Keys") {
    show(new MorKeyMenu(model().appTitle()), nullptr);
  } else if (title == "Printer Settings") {
    auto* printers = makePrinterConfigScreen(phone_, model().features(), printers_);
    if (hasScreenStack()) forwardScreenStack(printers, this);
    show(printers, nullptr);
  } else if (title == "Print Screen Printer" || title == "Transparent Printer") {
    const char* current = title == "Print Screen Printer" ? "printScreen" : "printTrans";
    selector(title == "Print Screen Printer" ? kTagPrintScreen : kTagPrintTrans, "", printerConfigTitles(printers_),
             [&](MorSimpleSelector* s) { s->setCurrentName(props_[current]); });
  } else if (title == "External Kbd Map") {
    selector(kTagExternalKeymap, "", externalKeymapNames(),
             [&](MorSimpleSelector* s) { s->setCurrentName(props_["externalKeymap"]); });
  } else if (configMode_ == kModeAsk && row->kind() == FormRowKind::Plain) {
    switch (row->tag()) {
      case kModeBrowser:
        d_->set("configType", "1");
        buildMode(kModeBrowser);
        useDictionaryForBrowserMode();
        break;
      case kModeTE: mergeDefaultTEDictionaryForMode(0); buildMode(kModeTE); useDictionaryForEmulationMode(); break;
      case kMode3270: mergeDefaultTEDictionaryForMode(1); buildMode(kMode3270); useDictionaryForEmulationMode(); break;
      case kMode5250: mergeDefaultTEDictionaryForMode(2); buildMode(kMode5250); useDictionaryForEmulationMode(); break;
      default: break;
    }
    form_->reloadValues();
  }
}

void MorConfigDetailViewController::selectedIndex(int index, const QString& text, MorSimpleSelector* selector) {
  if (!d_) return;
  switch (selector->tag()) {
    case kTagPrintScreen:
    case kTagPrintTrans: {
      QString title, file;
      if (!printerConfigAt(printers_, index, title, file)) break;
      const char* key = selector->tag() == kTagPrintScreen ? "printScreen" : "printTrans";
      props_[key] = title;
      props_[std::string(key) + "Hash"] = file;
      break;
    }
    case kTagNRCS:
      props_["charset"] = QString::number(index);
      props_["nrcscodepage"] = text;
      d_->set("charset", std::to_string(index));
      break;
    case kTagMultinational:
      props_["cpdecmn"] = text;
      d_->set("cpdecmn", s(text));
      break;
    case kTagCodepage:
      props_["codepage"] = text;
      d_->set("cptrxin", s(text));
      d_->set("cptrxout", s(text));
      break;
    default:
      props_["externalKeymap"] = text;
      d_->set("externalKeymap", s(text));
      break;
  }
  dismissPicker();
  form_->reloadValues();
}

void MorConfigDetailViewController::emulationSelected(int number) {
  if (!d_) return;
  if (!phone_) dismissPicker();  // the phone keeps the pushed list until the person goes back
  const char* key = configMode_ == kMode3270 ? "em3270idx" : configMode_ == kMode5250 ? "em5250idx" : "emulate";
  d_->set(key, std::to_string(number));
  props_["emulation"] = q(emulationController()->emulationNameFromNumber(number).value_or(""));
  emulationController()->selectByEmulationNumber(number);
  setupEmulation();
  form_->reloadValues();
}

void MorConfigDetailViewController::colorSelected(int paletteNumber) {
  if (!d_) return;
  if (colorWaiting_) {
    for (const ColorSlot& slot : colorSlotsForMode(colorMode()))
      if (slot.slot == colorWaiting_->tag()) d_->set(slot.key, std::to_string(paletteNumber));
    reloadColorCells();
  }
  colorWaiting_ = nullptr;
  dismissPicker();
}

void MorConfigDetailViewController::macroSelected(const std::string& file, const std::string& title) {
  if (!d_) return;
  if (!phone_) dismissPicker();  // the phone keeps the pushed list until the person goes back
  props_["autologinMacroHash"] = q(file);
  props_["autologinMacro"] = q(MorFileHandler::shownName(title));
  props_["autologinMacroDisplay"] = props_["autologinMacro"];
  props_["autologin"] = "1";
  form_->reloadValues();
}

// ---------------------------------------------------------------------------
// Saving

std::optional<std::string> MorConfigDetailViewController::syncDictionary() {
  if (!d_) return std::nullopt;
  StringDict rows;  // what the rows hold, by key
  // The title is shown on one line in the list: line breaks become spaces.
  rows.set("ConfigTitle", s(props_["configTitle"].simplified()));
  if (configMode_ == kModeBrowser) {
    rows.set("node", s(property("hostname")));
    rows.set("autoLaunchQR", s(property("autoLaunchQR")));
    rows.set("scanEnter", s(property("scanEnter")));
  } else if (configMode_ != kModeAsk) {
    // The kind is not chosen yet in ask mode: only the title is kept, so nothing of the
    // configuration shown before (its password handle above all) reaches the new one.
    syncDictionaryForTEMode(rows);
  }
  // What the number fields hold, by the key each fills, as typed: the editor's own, those of
  // the pages closed over this configuration and the shown page's. A field is refused
  // empty, where a file may leave the setting so.
  StringDict numbers = pageNumbers_;
  if (configMode_ != kModeBrowser && configMode_ != kModeAsk) {
    numbers.set("port", s(property("port")));
    if (ibm()) numbers.set("telnetkeepalive", s(property("telnetKeepAlive")));
  }
  StringDict d = *d_;
  takeShownPage(d, numbers);
  for (const auto& [key, value] : rows.entries()) d.set(key, value);
  // A setting without a row that a configuration file cannot carry (a file from
  // elsewhere may hold one) is not the person's to mend here: the save leaves it out
  // and says which (MorFileHandler::saveDictionary). What the rows hold is checked.
  StringDict checked = d;
  checked.removeIf([&rows](const StringDict::Entry& entry) {  // one pass, however many there are
    return !rows.has(entry.first) && configEntryFault(entry.first, entry.second) != ConfigEntryFault::None;
  });
  std::optional<std::string> problem = numberFieldsProblem(numbers);
  if (!problem) problem = configurationProblem(checked);
  // The password goes to the secret store, the configuration keeps only its handle; a
  // store that refuses it refuses the save, as a bad number does.
  std::string handle = s(property("passwordHash"));
  if (!problem && configMode_ != kModeBrowser && configMode_ != kModeAsk) problem = storeChangedPassword(handle);
  if (problem) {
    showProblem(q(*problem));
    // A page over the editor would hide why nothing was saved: it gives way (writing back
    // what it holds, as it does whenever it hides).
    if (shown_->shown()) dismissPicker();
    return problem;
  }
  problem_->hide();
  storeNumbersAsRead(d);
  if (configMode_ != kModeBrowser && configMode_ != kModeAsk) {
    // The fields show the numbers as stored.
    props_["port"] = q(d.value(portKey(property("protocol").toInt(), ibm())));
    props_["telnetKeepAlive"] = q(d.value("telnetkeepalive"));
    form_->reloadValues();
    props_["passwordHash"] = q(handle);
    if (handle.empty()) d.remove("passwordHash");
    else d.set("passwordHash", handle);
    // At most one configuration connects at launch.
    UserDefaults& defaults = standardUserDefaults();
    std::string automatic = defaults.stringForKey(autoConnectKey());
    bool on = property("autoconnect").toInt() != 0;
    if (!automatic.empty() && automatic == d.value("Filename")) {
      if (on) defaults.setObject(autoConnectKey(), d.value("Filename"));
      else defaults.removeObject(autoConnectKey());
    } else if (on && d.has("Filename")) {
      defaults.setObject(autoConnectKey(), d.value("Filename"));
    }
  }
  *d_ = d;
  title_->setText(q(MorFileHandler::shownName(d.value("ConfigTitle"))));
  return std::nullopt;
}

std::optional<std::string> MorConfigDetailViewController::storeChangedPassword(std::string& handle) {
  // Only a password the person changed is written: one the store could not give when
  // the editor opened is never overwritten with the empty field.
  const std::string pw = s(property("password"));
  if ((pw.empty() && handle.empty()) || (!handle.empty() && property("password") == shownPassword_)) return std::nullopt;
  std::string why;
  std::string stored = model().storePassword(pw, handle, &why);
  if (stored.empty()) return "The password cannot be saved: " + why + ".";
  handle = stored;
  shownPassword_ = property("password");
  return std::nullopt;
}

void MorConfigDetailViewController::takeShownPage(StringDict& d, StringDict& numbers) const {
  // The orientation settings hold their values until they close; the other pages write
  // into the configuration as the person makes each change.
  if (auto* page = qobject_cast<MorEmulationMenu*>(shown_->shown())) {
    page->writeInto(d);
    const StringDict fields = page->numberFields();
    for (const auto& [key, value] : fields.entries()) numbers.set(key, value);
  }
}

void MorConfigDetailViewController::syncDictionaryForTEMode(StringDict& d) {
  auto put = [&](const char* key, const char* p) { d.set(key, s(property(p))); };
  put("node", "hostname");
  put("user", "username");
  put("autologin", "autologin");
  put("autologinMacroHash", "autologinMacroHash");
  put("printScreenHash", "printScreenHash");
  put("printTransHash", "printTransHash");
  for (const char* key : {"bsdel", "scanEnter", "autoreconnect", "preventDisconnect", "MBMode", "maskpar",
                          "teltermtype", "wru", "wruchar", "charset", "cpdecmn"})
    put(key, key);
  put("TE3270EnExAtt", "extAttr");
  put("telnetkeepalive", "telnetKeepAlive");
  saveConnection(d, property("protocol").toInt(), ibm(), s(property("port")));
  d.set("scrollPosition", property("scrollPosition").toInt() ? "1" : "0");
}

}  // namespace bv
