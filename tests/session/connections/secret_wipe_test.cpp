// Passwords, pass phrases and key passwords never reach freed memory in clear: while a
// test watches, every block given back through operator delete is searched for the
// secret. (Not under the sanitizers, which bring their own operator delete.)
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>

#include "session/connections/ssh_key_files.h"
#include "session/connections/output_queue.h"
#include "session/connections/ssh_connection.h"
#include "session/connections/telnet_connection.h"
#include "peer.h"

#if defined(__SANITIZE_ADDRESS__)
#define BV_WATCH_FREED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_WATCH_FREED 0
#endif
#endif
#ifndef BV_WATCH_FREED
#define BV_WATCH_FREED 1
#endif

namespace {

std::atomic<bool> g_watching{false};
std::atomic<int> g_found{0};
char g_secret[64];  // made at run time: no constant copy of it sits anywhere else
size_t g_secretLength = 0;

[[maybe_unused]] void inspect(void* block) {
  if (!block || !g_watching.load(std::memory_order_relaxed)) return;
  if (memmem(block, malloc_usable_size(block), g_secret, g_secretLength)) {
    g_found.fetch_add(1);
    if (getenv("BV_WIPE_DEBUG")) {
      void* frames[32];
      backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
      write(2, "----\n", 5);
    }
  }
}

}  // namespace

#if BV_WATCH_FREED
// Blocks of operator new come from malloc here: giving them back with free is right.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  inspect(block);
  free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  inspect(block);
  free(block);
}
#endif

namespace bv::test {
namespace {

class SecretWipe : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (!BV_WATCH_FREED) GTEST_SKIP() << "the sanitizers replace operator delete";
    // A new secret per test: blocks that earlier tests left behind do not count.
    static unsigned serial = 0x7c1e9a44u;
    g_secretLength = static_cast<size_t>(snprintf(g_secret, sizeof g_secret, "Wipe-me %08x never in clear", ++serial));
  }
  // Runs the work while watching; the number of freed blocks that held the secret.
  template <typename Work>
  int freedHolding(Work work) {
    g_found = 0;
    g_watching = true;
    work();
    g_watching = false;
    return g_found;
  }
  std::string secret() const { return std::string(g_secret, g_secretLength); }

  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};  // removing also drops the test user
};

TEST_F(SecretWipe, ConfiguredSecretsAreWipedWhenReplacedAndReleased) {
  struct Case {
    const char* key;
    bool ssh;
  } cases[] = {{"sslPrivateKeyPassword", false}, {"password", true}, {"sshPassphrase", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    MorConnection* c = k.ssh ? static_cast<MorConnection*>(new MorSSHConnection)
                             : static_cast<MorConnection*>(new MorTelnetConnection);
    dict.setStringForKey(k.key, secret());
    c->UseDictionary(&dict);
    // A longer value takes a new buffer: the old one is given back.
    dict.setStringForKey(k.key, "a value that is longer than the secret it replaces");
    EXPECT_EQ(freedHolding([&] { c->UseDictionary(&dict); }), 0) << "replaced";
    dict.setStringForKey(k.key, secret());
    c->UseDictionary(&dict);
    EXPECT_EQ(freedHolding([&] { c->Release(); }), 0) << "released";
  }
}

TEST_F(SecretWipe, WipeSecretClearsTheWholeBuffer) {
  std::string s = secret() + secret();
  s = "short";  // the rest of the earlier text stays in the buffer
  const char* buffer = s.data();
  size_t capacity = s.capacity();
  wipeSecret(s);
  EXPECT_TRUE(s.empty());
  ASSERT_EQ(s.data(), buffer) << "wiped in place";
  EXPECT_EQ(memmem(buffer, capacity, "never", 5), nullptr);
  EXPECT_EQ(buffer[0], '\0');
}

// What waits for room in the socket may be a password: the queue wipes what went out
// and the buffer it leaves when it grows.
TEST_F(SecretWipe, QueuedSecretIsWipedWhenSentAndWhenTheQueueGrows) {
  std::string s = secret();
  std::string bulk(100000, 'x');
  int found = freedHolding([&] {
    OutputQueue queue;
    queue.append(s.data(), s.size());
    queue.append(bulk.data(), bulk.size());  // grows: the first buffer is given back
    queue.consume(queue.size());
    queue.append(s.data(), s.size());
    queue.consume(3);
  });  // destroyed with part of the secret still waiting
  EXPECT_EQ(found, 0);
  wipeSecret(s);
}

// A password a macro types goes through the telnet write path (IAC doubling) without a
// copy left behind.
TEST_F(SecretWipe, SecretThroughTheTelnetWritePathIsWiped) {
  auto* c = new MorTelnetConnection;
  c->sock = open("/dev/null", O_WRONLY | O_CLOEXEC);  // connected as far as the write path asks
  static char captured[128];
  static size_t capturedLength;
  c->setOutputHook(
      [](void*, const unsigned char* bytes, int length) {
        capturedLength = std::min(sizeof captured, static_cast<size_t>(length));
        memcpy(captured, bytes, capturedLength);
      },
      nullptr);
  std::string s = secret();
  int found = freedHolding([&] {
    c->ComoutSecret(s.data(), static_cast<int>(s.size()));
    c->Release();
  });
  EXPECT_EQ(found, 0);
  EXPECT_EQ(std::string(captured, capturedLength), s);
  explicit_bzero(captured, sizeof captured);
  wipeSecret(s);
}

// Answers the host key question with yes and the password question with the secret
// (a wrong one: the login fails after the password went to the host).
class SecretPrompt : public BlockingPrompt {
 public:
  PromptResult show(const PromptRequest& request) override {
    PromptResult r;
    r.result = 1;
    if (request.isPassword) r.text.assign(g_secret, g_secretLength);
    return r;
  }
};

TEST_F(SecretWipe, TypedSshPasswordIsWiped) {
  START_PEER_OR_SKIP(startServer(sshd, {"password", "ed25519"}));
  SecretPrompt answers;
  setBlockingPrompt(&answers);
  int found = freedHolding([&] {
    dict.setStringForKey("node", "127.0.0.1");
    dict.setIntForKey("sshport", sshd.port);
    dict.setIntForKey("commtype", 5);
    dict.setStringForKey("user", sshd.value("USER"));
    dict.setStringForKey("sshConfigDir", MorKeys::keyDirectory());
    dict.setIntForKey("sshTimeout", 10);
    auto* c = new MorSSHConnection;
    c->pglContext = context();
    c->UseDictionary(&dict);
    EXPECT_LE(connect(c), 0) << "the secret is not the password";
    c->Disconnect();
    c->Release();
  });
  setBlockingPrompt(&prompt);
  EXPECT_TRUE(hasError("Unable to authenticate using password.") ||
              hasError("All authentication methods rejected."));
  EXPECT_EQ(found, 0);
}

}  // namespace
}  // namespace bv::test
