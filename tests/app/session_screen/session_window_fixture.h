// The session window's pieces on a real host: the application delegate on the event
// loop, a terminal view attached to the session's graphics context, and the blocking
// prompt as the modal dialog. Tests connect to scripted hosts or to the telnetd and sshd
// peers and type into the view.
#pragma once

#include <QApplication>
#include <QTest>

#include "session/config/features.h"
#include "session/config/session_defaults.h"
#include "session/connections/peer.h"
#include "session/connections/ssh_key_files.h"
#include "session/runtime/app.h"
#include "app/alerts/alert_entry.h"
#include "support/qt_app.h"
#include "support/test_config.h"
#include "app/delegate/session_delegate.h"
#include "app/session_screen/terminal_view.h"
#include "lib/util/stringdict.h"

namespace bv::test {

class SessionWindow : public ConnectionTest {
 protected:
  static void SetUpTestSuite() {
    ensureQtApplication();
  }
  void SetUp() override {
    ConnectionTest::SetUp();
    g_retinaScale = 1.0;
    app = app_create();
    app->configModel = &config.model;
    delegate = std::make_unique<SessionDelegate>(app);
    app->delegate = delegate.get();
    view = std::make_unique<MorView>(app);
    view->attach();
    view->resize(view->sizeHint());
    setBlockingPrompt(&dialogs);
  }
  void TearDown() override {
    setBlockingPrompt(nullptr);
    if (app->connection) app_disconnect(app);
    view.reset();
    app->delegate = nullptr;
    delegate.reset();
    app_destroy(app);
    ConnectionTest::TearDown();
  }
  // A VT100 session (or the given emulation) to a telnet host on loopback.
  bool connectTo(int port, const std::string& emulate = "10") {
    StringDict configuration = loopback(emulate);
    configuration.set("port", std::to_string(port));
    return connectUsing(configuration, 15000);
  }
  // A VT100 session to an SSH host on loopback as its user, with the device's key folder;
  // the host key and password questions go to the blocking prompt.
  bool connectToSsh(const PeerServer& host) {
    StringDict configuration = loopback("10");
    configuration.set("sshport", std::to_string(host.port));
    configuration.set("commtype", "5");
    configuration.set("user", host.value("USER"));
    configuration.set("sshConfigDir", MorKeys::keyDirectory());
    return connectUsing(configuration, 20000);
  }
  StringDict loopback(const std::string& emulate) {
    StringDict configuration = defaultDictionaryForMode(0, DeviceIdiom::Tablet, "loopback");
    configuration.set("emulate", emulate);
    configuration.set("node", "127.0.0.1");
    return configuration;
  }
  bool connectUsing(const StringDict& configuration, int timeoutMs) {
    app_set_te_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    app_connect_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    return runEventsUntil([&] { return app->socket > 0 || !app->connection; }, timeoutMs) && app->socket > 0;
  }
  bool screenShows(const std::string& text, int timeoutMs = 30000) {
    return runEventsUntil([&] { return app_screen_text(app).find(text) != std::string::npos; }, timeoutMs);
  }
  // The view's picture without the caret equals the framebuffer's.
  bool viewShowsTheFramebuffer() {
    app->pgl->caretvisible = 0;
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32) ==
           view->imageFromBacking().convertToFormat(QImage::Format_RGB32);
  }

  TestConfig config;  // the record's configuration model and switches
  app_s* app = nullptr;
  std::unique_ptr<SessionDelegate> delegate;
  std::unique_ptr<MorView> view;
  MorAlertEntry dialogs;
};

}  // namespace bv::test
