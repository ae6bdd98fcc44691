// What the tests of browser sessions share, made once per test program: a private home
// whose certificate store trusts the test CA, two HTTPS origins and one with a
// self-signed certificate on loopback (serving the pages the tests write), a real X
// server (Xvfb) and the Qt application on it, ready for the web engine.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "session/connections/peer.h"
#include "support/tempdir.h"
#include "support/python.h"
#include "support/xvfb.h"

namespace bv::test {

struct WebTestEnvironment {
  TempDir home;
  std::unique_ptr<PeerProcess> xvfb, originA, originB, selfSigned;
  int portA = 0, portB = 0, portSelf = 0;
  std::string pages;
  std::string skip;   // why this machine cannot run them
  std::string error;  // what failed in the making
  std::string a(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(portA) + path; }
  std::string b(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(portB) + path; }
  std::string self(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(portSelf) + path; }
  void writePage(const std::string& name, const std::string& html) const { std::ofstream(pages + "/" + name) << html; }

  static WebTestEnvironment& get() {
    static WebTestEnvironment* env = [] {
      auto* e = new WebTestEnvironment;
      e->make();
      // The program's end ends what it started: the application (and with it the web
      // engine and its helper processes) before its X server, then the peers.
      ::testing::UnitTest::GetInstance()->listeners().Append(new Ender(e));
      return e;
    }();
    return *env;
  }

 private:
  struct Ender : ::testing::EmptyTestEventListener {
    explicit Ender(WebTestEnvironment* e) : env(e) {}
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
      delete qApp;
      delete env;
    }
    WebTestEnvironment* env;
  };
  static bool onPath(const char* program) {
    std::string out;
    return runCommand({"sh", "-c", std::string("command -v ") + program}, out) == 0;
  }
  int startPeer(std::unique_ptr<PeerProcess>& peer, const std::string& certs, const char* name) {
    peer = std::make_unique<PeerProcess>();
    if (!peer->start({"env", "HTTPS_PEER_UNTIL_KILLED=1", bv::test::python3(), peersDir() + "/https_peer.py",
                      certs + "/" + name + ".pem", certs + "/" + name + ".key", pages}))
      return 0;
    std::string line;
    if (!peer->readLine(line, 30000) || line.rfind("PORT ", 0) != 0) return 0;
    return std::stoi(line.substr(5));
  }
  void make() {
    for (const char* p : {"Xvfb", "certutil", "openssl", "python3"})
      if (!onPath(p)) skip += std::string(skip.empty() ? "needs " : ", ") + p;
    if (!skip.empty()) return;
    const std::string certs = home.path() + "/ca", nss = home.path() + "/.pki/nssdb";
    pages = home.path() + "/pages";
    std::filesystem::create_directories(pages);
    std::filesystem::create_directories(nss);
    std::string out;
    if (runCommand({"bash", peersDir() + "/make_test_ca.sh", certs}, out) != 0) error = "make_test_ca.sh failed";
    // The engine verifies servers through the certificate store in the home folder.
    if (error.empty() && (runCommand({"certutil", "-N", "-d", "sql:" + nss, "--empty-password"}, out) != 0 ||
                          runCommand({"certutil", "-A", "-d", "sql:" + nss, "-n", "Brisvale Test CA", "-t", "C,,",
                                      "-i", certs + "/ca.pem"}, out) != 0))
      error = "certutil failed";
    if (!error.empty()) return;
    portA = startPeer(originA, certs, "server");
    portB = startPeer(originB, certs, "server");
    portSelf = startPeer(selfSigned, certs, "selfsigned");
    if (!portA || !portB || !portSelf) {
      error = "the HTTPS peers did not start";
      return;
    }
    xvfb = std::make_unique<PeerProcess>();
    std::string number;
    if (!xvfb->start(xvfbCommand("1280x1024x24")) ||
        !xvfb->readLine(number, 20000) || number.empty()) {
      error = "Xvfb did not start";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("HOME", home.path().c_str(), 1);
    // The engine's sandbox cannot run as root.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "brisvale-web-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
};

}  // namespace bv::test
