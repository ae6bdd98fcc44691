// The password envelope against the openssl command line, byte for byte both ways.
#include "session/exchange/envelope.h"

#include <gtest/gtest.h>

#include "session/config/hash.h"
#include "session/exchange/exchange_support.h"
#include "support/tempdir.h"

namespace bv {
namespace {

struct KeyIv {
  std::string key, iv;
};
KeyIv keyIv(const std::string& password) {
  const std::string s = kMorrantSaltPrefix;
  auto k = hashData(s + password), i = hashData(s + s + password);
  return {test::hex(k.data(), k.size()), test::hex(i.data(), i.size())};
}

std::string header(const std::string& password) {
  std::string h = hashString(std::string(kMorrantSaltPrefix) + password);
  h.resize(kEnvelopeHeaderSize, '\0');
  return h;
}

TEST(Envelope, SaltIsTwentySevenPrintableCharacters) {
  const std::string s = kMorrantSaltPrefix;
  EXPECT_EQ(s.size(), 27u);
  for (char c : s) EXPECT_TRUE(c > 0x20 && c < 0x7f) << s;
}

TEST(Envelope, MatchesOpensslBothWays) {
  test::TempDir dir;
  // Payload lengths around the cipher's block and the header's size; passwords plain,
  // empty and non-ASCII.
  const std::pair<std::string, size_t> cases[] = {{"secret", 0}, {"secret", 1}, {"", 15}, {"", 16},
                                                  {"p\xc3\xa4ss w\xc3\xb6rd", 127}, {"x", 128}, {"long", 5000}};
  for (const auto& [password, length] : cases) {
    std::string plain;
    for (size_t i = 0; i < length; ++i) plain += static_cast<char>(i * 7 + 3);
    auto sealed = sealEnvelope(plain, password);
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(isEnvelope(*sealed));
    const KeyIv k = keyIv(password);
    // Ours, opened by openssl.
    dir.write("sealed.bin", sealed->substr(2));
    auto opened = test::run("openssl enc -d -aes-128-cbc -K " + k.key + " -iv " + k.iv + " -in " +
                            dir.file("sealed.bin"));
    ASSERT_EQ(opened.status, 0) << password << " " << length;
    EXPECT_EQ(opened.output, header(password) + plain) << password << " " << length;
    // Openssl's, equal to ours and opened by us.
    dir.write("plain.bin", header(password) + plain);
    auto theirs = test::run("openssl enc -e -aes-128-cbc -K " + k.key + " -iv " + k.iv + " -in " +
                            dir.file("plain.bin"));
    ASSERT_EQ(theirs.status, 0);
    EXPECT_EQ("QX" + theirs.output, *sealed) << password << " " << length;
    std::string back;
    EXPECT_EQ(openEnvelope("QX" + theirs.output, password, back), EnvelopeResult::Opened);
    EXPECT_EQ(back, plain);
  }
}

TEST(Envelope, WrongPasswordAndDamageAreTold) {
  auto sealed = sealEnvelope(std::string(300, 'z'), "right");
  ASSERT_TRUE(sealed);
  std::string plain = "stale";
  EXPECT_EQ(openEnvelope(*sealed, "wrong", plain), EnvelopeResult::WrongPassword);
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(openEnvelope(*sealed, "", plain), EnvelopeResult::WrongPassword);

  std::string badPadding = *sealed;
  badPadding[badPadding.size() - 1] ^= 0x55;  // the last block decrypts to garbage padding
  std::string cut = sealed->substr(0, sealed->size() - 16 - 5);
  const std::string damaged[] = {badPadding, cut, "QX", "QX" + std::string(16, 'a'), "PK\x03\x04"};
  for (const std::string& d : damaged) EXPECT_EQ(openEnvelope(d, "right", plain), EnvelopeResult::Damaged) << d.size();
  EXPECT_EQ(openEnvelope(*sealed, "right", plain), EnvelopeResult::Opened);
  EXPECT_EQ(plain, std::string(300, 'z'));
}

}  // namespace
}  // namespace bv
