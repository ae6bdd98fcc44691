#include "dialog_fixture.h"

#include <cstdio>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/dialog/dialog.h"
#include "lib/util/keynames.h"
#include "platform/secrets/memory_secret_store.h"

namespace bv::test {

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 32 || c >= 127) {
      char hex[8];
      snprintf(hex, sizeof hex, "<%02x>", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void DialogTest::SetUp() {
  secrets = std::make_unique<ScopedSecretStore>(std::make_unique<MemorySecretStore>());
  MorConfigModel& model = config_.model;
  StringDict config;
  config.set("Filename", kConfig);
  config.set("user", kUser);
  // A configuration saved by an earlier test of this program may have been loaded.
  std::erase_if(model.tpxData(), [](const StringDict& d) { return d.value("Filename") == kConfig; });
  model.tpxData().push_back(config);
  model.setConfiguredWith(std::string(kConfig));
  setBlockingPrompt(&prompt);

  app = app_create();
  app->configModel = &config_.model;
  app->delegate = &delegate;
  app->clock = &clock;
  host = new FakeConnection();
  host->connected = true;
  app->connection = host;  // the record releases it
}

void DialogTest::TearDown() {
  app_destroy(app);
  setBlockingPrompt(nullptr);
  secrets.reset();
}

void DialogTest::setPassword(bool store) {
  StringDict* config = config_.model.configuredDictionary();
  ASSERT_NE(config, nullptr);
  std::string account = uniqueAccountName("secureText");
  config->set("passwordHash", account);
  if (store) {
    ASSERT_TRUE(secretStore().set(kSecretServiceMacro, account, kPassword));
  }
}

std::string DialogTest::takeSent() {
  std::string fresh = host->sent.substr(sentSeen);
  sentSeen = host->sent.size();
  return fresh.empty() ? "" : "[" + printable(fresh) + "]";
}

namespace {

// Replaces every "{P:text}" by 0x05, the protected form of text and 0x05.
std::string withProtected(std::string script) {
  for (size_t at; (at = script.find("{P:")) != std::string::npos;) {
    size_t end = script.find('}', at);
    std::string text = script.substr(at + 3, end - at - 3);
    char coded[512];
    EXPECT_GE(tslencrypt(text.c_str(), coded, sizeof coded), 0);
    script.replace(at, end - at + 1, std::string("\x05") + coded + "\x05");
  }
  return script;
}

}  // namespace

std::string DialogTest::play(const std::string& script, const std::vector<std::string>& actions) {
  std::string log = std::to_string(app_dialog_start(app, withProtected(script).c_str()));
  log += takeSent();
  for (const std::string& action : actions) {
    if (action.rfind("+", 0) == 0) {
      clock.advance(std::stoll(action.substr(1)));
      continue;
    }
    std::string entry;
    if (action == "tick") {
      int result = 0;
      bool fired = delegate.pending != nullptr;
      if (fired) {
        delegate.pending = nullptr;
        result = app_dialog_timer_fired(app);
      }
      entry = fired ? std::to_string(result) : "-";
    } else if (action.rfind("host:", 0) == 0) {
      int result = 1;
      for (char c : action.substr(5)) {
        result = app_dialog_run(app, static_cast<unsigned char>(c));
        if (result != 1) break;
      }
      entry = std::to_string(result);
    } else {
      ADD_FAILURE() << "unknown action " << action;
    }
    log += " " + entry;
    log += takeSent();
  }
  return log;
}

}  // namespace bv::test
