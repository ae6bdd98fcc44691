#include "runtime_fixture.h"

#include <unistd.h>

#include <chrono>
#include <sstream>

#include "session/config/features.h"
#include "lib/te/te/te.h"

namespace bv::test {

FakeConnection* FakeConnection::last = nullptr;
int FakeConnection::lastCommtype = -1;
bool FakeConnection::alive = false;

namespace {
MorConnection* makeFake(int commtype) {
  FakeConnection::last = new FakeConnection();
  FakeConnection::lastCommtype = commtype;
  FakeConnection::alive = true;
  return FakeConnection::last;
}
}  // namespace

int connectTelnetOnLoopback(app_s* app, int port, std::initializer_list<std::pair<const char*, int>> entries) {
  auto* d = new MorDict();
  d->setStringForKey("node", "127.0.0.1");
  d->setIntForKey("port", port);
  d->setIntForKey("emulate", 6);
  for (const auto& [key, value] : entries) d->setIntForKey(key, value);
  app_connect_using_dictionary(app, d);
  // Until the connect has ended (the bound only stops a test that fails).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app->socket == -2 && std::chrono::steady_clock::now() < deadline) {
    usleep(10000);
    app_update_timer(app);
  }
  return app->socket;
}

void RuntimeTest::SetUp() {
  app_set_connection_factory(makeFake);
  app = app_create();
  app->configModel = &config_.model;
  app->delegate = &delegate;
  app->clock = &clock;
}

void RuntimeTest::TearDown() {
  app_destroy(app);
  app_set_connection_factory(nullptr);
}

MorDict* RuntimeTest::dictWith(std::initializer_list<std::pair<const char*, const char*>> entries) {
  auto* d = new MorDict();
  d->setStringForKey("lines", "24");
  d->setStringForKey("col", "80");
  d->setStringForKey("emulate", "6");
  for (const auto& [k, v] : entries) d->setStringForKey(k, v);
  return d;
}

FakeConnection* RuntimeTest::connectFake(std::initializer_list<std::pair<const char*, const char*>> entries) {
  app_connect_using_dictionary(app, dictWith(entries));
  return FakeConnection::last;
}

std::string RuntimeTest::row(int r) {
  std::istringstream in(app_screen_text(app));
  std::string line;
  for (int i = 0; i <= r && std::getline(in, line); ++i) {
  }
  return line;
}

}  // namespace bv::test
