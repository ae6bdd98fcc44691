// The connection base: terminal-type names, the prompts and alerts, and the telnet
// option machine driven without a socket.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "session/connections/ssh_key_files.h"
#include "session/connections/telnet_connection.h"
#include "lib/te/te/emulations.h"
#include "lib/pgl/dialogs.h"
#include "peer.h"

namespace bv::test {
namespace {

class Minimal : public MorConnection {
 public:
  int MakeConnection() override { return 0; }
  int ChangePtySize(int, int) override { return 0; }
  void Comout(const void*, int) override {}
  int Read(void*, int) override { return -1; }
  int Disconnect() override { return 0; }
};

class Base : public ConnectionTest {
 protected:
  Minimal* make() {
    auto* c = new Minimal;
    owned.push_back(c);
    c->pglContext = context();
    return c;
  }
};

TEST_F(Base, TerminalTypeNames) {
  auto* c = make();
  struct Case {
    int emulate;
    const char* teltermtype;
    const char* expected;
  } cases[] = {{12, "", "vt220"}, {11, "", "linux"}, {24, "", "xterm-color"}, {22, "", "unknown"},
               {27, "", "unknown"}, {30, "", "unknown"}, {-1, "", "unknown"}, {12, "XTerm-256Color", "XTerm-256Color"},
               {0, "", "adm1"}, {29, "", "wycol"}};
  for (const Case& k : cases) {
    c->emulate = k.emulate;
    c->teltermtype = k.teltermtype;
    EXPECT_EQ(c->GetEmName(), k.expected) << k.emulate;
  }
}

TEST_F(Base, UseDictionaryReadsCommonKeys) {
  dict.setStringForKey("user", "u");
  dict.setStringForKey("node", "n");
  dict.setIntForKey("port", 2323);
  dict.setIntForKey("lines", 24);
  dict.setIntForKey("col", 80);
  auto* c = make();
  c->UseDictionary(&dict);
  EXPECT_EQ(c->user, "u");
  EXPECT_EQ(c->node, "n");
  EXPECT_EQ(c->port, 2323);
  EXPECT_EQ(c->lines, 24);
  EXPECT_EQ(c->col, 80);
  EXPECT_EQ(c->emulate, 0);  // missing integer key
  EXPECT_EQ(c->dict, &dict);
  EXPECT_EQ(c->ContinueConnection(), 0);
  EXPECT_EQ(c->KeepAliveCheck(), 0);
}

TEST_F(Base, EntryCancelledConfirmedAndToggled) {
  auto* c = make();
  prompt.pushCancel();
  prompt.pushText("");
  prompt.push({1, "text", true});
  EXPECT_EQ(c->Entry("T", true, nullptr, "%s", "m"), "");
  EXPECT_TRUE(c->cancelled);
  EXPECT_EQ(c->Entry("T", true, nullptr, "%s", "m"), "");
  EXPECT_FALSE(c->cancelled);
  EXPECT_EQ(c->Entry("T", false, "Save", "%s", "m"), "text");
  EXPECT_FALSE(c->cancelled);
  EXPECT_TRUE(c->toggled);
  EXPECT_FALSE(c->inDialog);
  EXPECT_TRUE(prompt.asked_[0].isPassword);
  EXPECT_EQ(prompt.asked_[2].toggleMsg, "Save");
}

TEST_F(Base, AlertYesNoAndShowError) {
  auto* c = make();
  prompt.pushText("");
  prompt.pushCancel();
  EXPECT_TRUE(c->AlertYesNo("ignored", "q"));
  EXPECT_FALSE(c->AlertYesNo("ignored", "q"));
  EXPECT_EQ(prompt.asked_[0].title, "Unknown server");
  std::string longText(3000, 'x');
  c->ShowError(false, "%s", longText.c_str());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message.size(), 1023u);
  EXPECT_FALSE(c->fatalReported());
  c->ShowError(true, "bad");
  EXPECT_TRUE(c->fatalReported());
}

TEST_F(Base, BrokenPipeDoesNotEndTheProcess) {
  make();
  make();
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  EXPECT_NE(action.sa_handler, SIG_DFL);
  raise(SIGPIPE);  // still running
}

// The telnet machine fed directly, answers captured.
class Options : public ConnectionTest {
 protected:
  MorTelnetConnection* make(int emulate, int commtype = 1) {
    dict.setIntForKey("emulate", emulate);
    dict.setIntForKey("commtype", commtype);
    auto* c = new MorTelnetConnection;
    owned.push_back(c);
    c->pglContext = context();
    c->UseDictionary(&dict);
    c->setOutputHook([](void* self, const unsigned char* b, int n) {
      static_cast<std::string*>(self)->append(reinterpret_cast<const char*>(b), n);
    }, &sent);
    return c;
  }
  // The data of one read of the bytes and of the reads that take what it left unread;
  // each read's data also goes to eachRead when given.
  std::string feed(MorTelnetConnection* c, const std::string& in,
                   const std::function<void(const std::string&)>& eachRead = nullptr) {
    std::string buffer = in + '\0';
    int n = c->ProcessInput(reinterpret_cast<unsigned char*>(buffer.data()), static_cast<int>(in.size()),
                            static_cast<int>(buffer.size()));
    std::string got;
    for (;;) {
      if (n < 0) return "<error>";
      if (eachRead) eachRead(buffer.substr(0, n));
      got += buffer.substr(0, n);
      if (c->UnreadBytes() == 0) return got;
      n = c->ProcessUnread(reinterpret_cast<unsigned char*>(buffer.data()), static_cast<int>(buffer.size()));
    }
  }
  // The data of the bytes cut into three reads at a and b (each read's data also to
  // eachRead).
  std::string inThreeReads(MorTelnetConnection* c, const std::string& wire, size_t a, size_t b,
                           const std::function<void(const std::string&)>& eachRead = nullptr) {
    std::string got;
    for (const std::string& piece : {wire.substr(0, a), wire.substr(a, b - a), wire.substr(b)})
      got += feed(c, piece, eachRead);
    return got;
  }
  // An IBM session whose host has asked for END-OF-RECORD and BINARY both ways, so that
  // its data are records; the answers are forgotten.
  MorTelnetConnection* recordsBothWays(int emulate) {
    auto* c = make(emulate);
    EXPECT_EQ(feed(c, kRecordModes), "");
    sent.clear();
    return c;
  }
  static inline const std::string kRecordModes{"\xff\xfd\x19\xff\xfb\x19\xff\xfd\x00\xff\xfb\x00", 12};
  std::string sent;
};

TEST_F(Options, Tn3270eWithTlsWantedOffersStartTlsFirst) {
  auto* c = make(24, 4);
  EXPECT_EQ(feed(c, "\xff\xfd\x28"), "");
  EXPECT_EQ(sent, "\xff\xfb\x2e\xff\xfb\x28");
}

TEST_F(Options, EndOfRecordOnlyInIbmModes) {
  auto* ibm = recordsBothWays(25);
  EXPECT_EQ(feed(ibm, "ab\xff\xef" "c"), "ab\xff\xef" "c");
  auto* vt = make(10);
  EXPECT_EQ(feed(vt, "ab\xff\xef" "c"), "abc");
}

TEST_F(Options, RecordMarkSplitAcrossReadsFits) {
  auto* c = recordsBothWays(24);
  EXPECT_EQ(feed(c, "a\xff"), "a");
  EXPECT_EQ(feed(c, "\xef"), "\xff\xef");  // two bytes out of one read byte
  // A data byte 255 stays doubled in the IBM modes, also when its pair is split, so
  // that 255 followed by 239 in the data is never a record mark.
  EXPECT_EQ(feed(c, "\xff"), "");
  EXPECT_EQ(feed(c, "\xff"), "\xff\xff");
  EXPECT_EQ(feed(c, "\xff\xff\xef"), "\xff\xff\xef");
}

// Bytes written as hex ("FF EF"), and back.
std::string bytesOf(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}
std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15], ' '};
  return out;
}

// The receive side of both IBM families, whatever the reads: records holding data bytes
// 255 (doubled on the wire), a 255 followed by 239 as data, an empty record and a
// command, cut into three reads at every pair of places, so that every record end and
// every doubled 255 falls at every offset of a read and across two. What comes out is
// what one read gives: 255 still doubled, each record end as 255 239, the command gone.
TEST_F(Options, IbmPairsAtEveryOffsetOfARead) {
  const std::string wire = bytesOf("F5 C3 FF FF EF C1 FF EF FF EF FF FF FF FF FF F1 C2 FF EF");
  const std::string expected = bytesOf("F5 C3 FF FF EF C1 FF EF FF EF FF FF FF FF C2 FF EF");
  for (int emulate : {kEmulate3270First, kEmulate5250First}) {
    for (size_t a = 0; a <= wire.size(); ++a) {
      for (size_t b = a; b <= wire.size(); ++b) {
        const std::string got = inThreeReads(recordsBothWays(emulate), wire, a, b);
        ASSERT_EQ(hexOf(got), hexOf(expected)) << "emulate " << emulate << ", reads cut at " << a << " and " << b;
      }
    }
  }
  EXPECT_TRUE(sent.empty());
}

// A character session's NVT text, whatever the reads: the NUL of a CR NUL goes while the
// server does not send binary (also when BINARY changes around it), every other byte is
// the host's, a data byte 255 comes once, and the commands go. Each story is cut into
// three reads at every pair of places.
TEST_F(Options, NvtTextOfACharacterSessionWhateverTheReads) {
  struct Case {
    const char* name;
    std::string wire, data;
  };
  const Case cases[] = {
      {"CR NUL, CR LF, CR CR LF", "41 0D 00 42 0D 0A 43 0D 0D 0A 44", "41 0D 42 0D 0A 43 0D 0D 0A 44"},
      {"NUL not after a CR, CR NUL NUL", "00 41 00 0D 00 00 42", "00 41 00 0D 00 42"},
      {"IAC IAC among text and after a CR", "41 FF FF 42 0D FF FF 43 FF FF FF FF", "41 FF 42 0D FF 43 FF FF"},
      {"a command between a CR and its NUL", "41 0D FF F1 00 42", "41 0D 00 42"},
      {"WILL BINARY between a CR and its NUL, then a CR NUL", "41 0D FF FB 00 00 42 0D 00 43",
       "41 0D 00 42 0D 00 43"},
      {"WONT BINARY between a CR and its NUL, then a CR NUL", "FF FB 00 41 0D FF FC 00 00 42 0D 00 43",
       "41 0D 00 42 0D 43"},
      {"a record mark and commands in text", "41 FF EF 42 FF FD 01 0D 00 43 FF F1", "41 42 0D 43"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string wire = bytesOf(k.wire), expected = bytesOf(k.data);
    for (size_t a = 0; a <= wire.size(); ++a) {
      for (size_t b = a; b <= wire.size(); ++b) {
        auto* c = make(kEmulateVT100);
        ASSERT_EQ(hexOf(inThreeReads(c, wire, a, b)), hexOf(expected)) << "reads cut at " << a << " and " << b;
        owned.pop_back();
        c->Release();
      }
    }
  }
}

// Where the last record of what an IBM engine was handed ends: after its last record
// mark (a data byte 255 is doubled there), 0 without one.
size_t afterLastRecordMark(const std::string& records) {
  size_t end = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (static_cast<unsigned char>(records[i]) != 0xFF || i + 1 == records.size()) continue;
    if (static_cast<unsigned char>(records[i + 1]) == 0xEF) end = i + 2;
    ++i;
  }
  return end;
}

// A 3270 or 5250 host's data is records only while TN3270E, or BINARY and END-OF-RECORD
// both ways, hold; before that and whenever the host drops them it is NVT text, which
// never joins a record, and a record the modes change under is dropped. Every story is
// cut into three reads at every pair of places (NVT text, its CR NUL, the options and the
// records across two reads): the records the engine is handed, a read that cut a record
// dropping what came of it before as the receive loop does, are what the host's records
// were, and the NVT text is counted once whatever the reads.
TEST_F(Options, NvtTextNeverJoinsARecordWhateverTheReads) {
  const std::string modes = "FF FD 19 FF FB 19 FF FD 00 FF FB 00 ";    // END-OF-RECORD and BINARY both ways
  const std::string ttype = "FF FD 18 FF FA 18 01 FF F0 ";             // the terminal type asked for
  const std::string tn3270e = "FF FD 28 FF FA 28 08 02 FF F0 FF FA 28 02 04 C1 FF F0 FF FA 28 03 04 FF F0 ";
  const std::string menu = "4D 45 4E 55 0D 00 0A ";                     // MENU CR NUL LF: 6 bytes of text
  const std::string write = "F5 C3 FF FF C1 FF EF ";                    // a 3270 record holding a 255
  const std::string second = "F1 C2 0D 00 FF EF ";                      // CR NUL inside: two bytes of data
  const std::string signOn = "00 0C 12 A0 00 00 04 00 00 03 04 40 FF EF ";
  struct Case {
    const char* name;
    int emulate;
    std::string wire;
    std::string records;
    int nvt;  // bytes of NVT text
  };
  const Case cases[] = {
      {"NVT text before any option", kEmulate3270First, "48 49 0D 0A " + modes + write, write, 4},
      {"(a) TN3270: the terminal type, NVT text with a record mark, BINARY and EOR", kEmulate3270First,
       ttype + menu + "FF EF " + modes + write, write, 6},
      {"(b) TN3270E dropped with BINARY and EOR, NVT text, TN3270 again", kEmulate3270First,
       tn3270e + "00 00 00 00 00 F5 C2 FF EF FF FE 28 FF FC 00 FF FC 19 " + menu + ttype + modes + write,
       "00 00 00 00 00 F5 C2 FF EF " + write, 6},
      {"(c) TN5250: NVT text with a data byte 255 before BINARY and EOR", kEmulate5250First,
       ttype + "41 FF FF 0D 00 0A " + modes + signOn, signOn, 4},
      {"(d) TN5250: WONT BINARY and EOR between two records", kEmulate5250First,
       modes + signOn + "FF FC 00 FF FC 19 " + menu + "FF FB 00 FF FB 19 " + signOn, signOn + signOn, 6},
      {"DONT BINARY and DO again: the host still sends binary, its NUL is text", kEmulate3270First,
       modes + write + "FF FE 00 " + menu + "FF FD 00 " + second, write + second, 7},
      {"WONT EOR and WILL again", kEmulate3270First, modes + write + "FF FC 19 41 42 FF FB 19 " + second,
       write + second, 2},
      {"DONT EOR and DO again", kEmulate5250First, modes + signOn + "FF FE 19 41 FF FD 19 " + signOn, signOn + signOn,
       1},
      {"a record the modes change under", kEmulate3270First, modes + "F5 C3 C1 C2 FF FC 00 41 FF FB 00 " + second,
       second, 1},
      {"TN5250: a host's DO TN3270E frames no 5250 record", kEmulate5250First, "FF FD 28 " + modes + signOn, signOn,
       0},
      {"TN3270E dropped while BINARY and EOR hold", kEmulate3270First,
       tn3270e + modes + "00 00 00 00 00 F5 C2 FF EF 00 00 00 00 01 F5 FF FE 28 " + second,
       "00 00 00 00 00 F5 C2 FF EF " + second, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string wire = bytesOf(k.wire), expected = bytesOf(k.records);
    for (size_t a = 0; a <= wire.size(); ++a) {
      for (size_t b = a; b <= wire.size(); ++b) {
        auto* c = make(k.emulate);
        std::string records;
        int nvt = 0;
        inThreeReads(c, wire, a, b, [&](const std::string& data) {
          if (c->RecordCutByLastRead()) records.resize(afterLastRecordMark(records));
          records += data;
          nvt += c->NvtTextOfLastRead();
        });
        ASSERT_EQ(hexOf(records), hexOf(expected)) << "reads cut at " << a << " and " << b;
        ASSERT_EQ(nvt, k.nvt) << "reads cut at " << a << " and " << b;
        owned.pop_back();
        c->Release();
      }
    }
  }
}

// The TN3270E functions: the client agrees only to what it carries out (RESPONSES). A
// host list with others is answered with a request for the part it carries out; the
// agreement comes with the host's IS.
TEST_F(Options, Tn3270eFunctionsAgreedOnlyAsCarriedOut) {
  struct Case {
    const char* name;
    const char* host;    // the host's FUNCTIONS subnegotiations, in turn
    const char* answer;  // what the client sends
    bool agreed, responses;
  } cases[] = {
      {"responses asked for", "FF FA 28 03 07 02 FF F0", "FF FA 28 03 04 02 FF F0", true, true},
      {"nothing asked for", "FF FA 28 03 07 FF F0", "FF FA 28 03 04 FF F0", true, false},
      {"bind-image, responses, sysreq", "FF FA 28 03 07 00 02 04 FF F0", "FF FA 28 03 07 02 FF F0", false, false},
      {"then agreed", "FF FA 28 03 07 00 02 04 FF F0 FF FA 28 03 04 02 FF F0", "FF FA 28 03 07 02 FF F0", true, true},
      {"only bind-image", "FF FA 28 03 07 00 FF F0 FF FA 28 03 04 FF F0", "FF FA 28 03 07 FF F0", true, false},
      {"an IS naming more than asked", "FF FA 28 03 04 00 02 04 FF F0", "", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto* c = make(kEmulate3270First);
    feed(c, bytesOf("FF FD 28"));  // DO TN3270E: WILL
    EXPECT_FALSE(c->ibmFraming().negotiated);
    sent.clear();
    EXPECT_EQ(feed(c, bytesOf(k.host)), "");
    EXPECT_EQ(hexOf(sent), hexOf(bytesOf(k.answer)));
    MorConnection::IbmFraming framing = c->ibmFraming();
    EXPECT_EQ(framing.negotiated, k.agreed);
    EXPECT_EQ(framing.tn3270e, k.agreed);
    EXPECT_EQ(framing.responses, k.responses);
  }
}

// When an IBM session's negotiation has finished: TN3270 and TN5250 once BINARY and
// END-OF-RECORD hold both ways, or once the host sends data; character sessions have
// none.
TEST_F(Options, IbmNegotiationFinishes) {
  struct Case {
    const char* name;
    int emulate;
    const char* host;
    bool negotiated;
  } cases[] = {
      {"nothing yet", kEmulate3270First, "", false},
      {"terminal type only", kEmulate3270First, "FF FD 18 FF FA 18 01 FF F0", false},
      {"EOR one way", kEmulate3270First, "FF FD 19 FF FB 19 FF FD 00", false},
      {"EOR and BINARY both ways", kEmulate3270First, "FF FD 19 FF FB 19 FF FD 00 FF FB 00", true},
      {"5250: EOR and BINARY both ways", kEmulate5250First, "FF FD 19 FF FB 19 FF FD 00 FF FB 00", true},
      {"TN3270E under way", kEmulate3270First, "FF FD 28 FF FD 19 FF FB 19 FF FD 00 FF FB 00", false},
      {"TN3270E refused by the host", kEmulate3270First, "FF FD 28 FF FE 28 FF FD 19 FF FB 19 FF FD 00 FF FB 00", true},
      {"a record from the host", kEmulate5250First, "FF FD 18 00 0A FF EF", true},
      {"character mode", kEmulateVT100, "", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto* c = make(k.emulate);
    feed(c, bytesOf(k.host));
    EXPECT_EQ(c->ibmFraming().negotiated, k.negotiated);
    EXPECT_FALSE(c->ibmFraming().tn3270e);
  }
}

TEST_F(Options, DataByte255DoubledOnSendNotInCommands) {
  auto* c = make(10);
  c->sock = 1;  // counted as connected; the hook takes the bytes
  c->Comout("\xff" "a\xff", 3);
  c->SendEOR();
  c->SendNOP();
  EXPECT_EQ(sent, "\xff\xff" "a\xff\xff" "\xff\xef" "\xff\xf1");
  c->sock = 0;
}

TEST_F(Options, StartTlsSessionHoldsDataBack) {
  auto* c = make(10, 4);
  c->sock = 1;
  c->Comout("password", 8);
  EXPECT_EQ(sent, "");
  c->sock = 0;
}

TEST_F(Options, SubnegotiationByte255AndOverflow) {
  auto* c = make(24);
  dict.setStringForKey("ibmterminalname", "IBM-3278-2");
  c->UseDictionary(&dict);
  feed(c, "\xff\xfd\x28");
  sent.clear();
  // A function list with an escaped 255: one function (unknown, refused), not the end.
  feed(c, std::string("\xff\xfa\x28\x03\x07\x02\xff\xff\xff\xf0", 10));
  EXPECT_EQ(sent, std::string("\xff\xfa\x28\x03\x07\x02\xff\xf0", 8));
  sent.clear();
  feed(c, "\xff\xfa\x28\x03\x07" + std::string(500, '\x01') + "\xff\xf0" + "ok");
  EXPECT_EQ(sent, "");
  EXPECT_EQ(c->telState, MorTelnetConnection::TelState::Data);
}

}  // namespace
}  // namespace bv::test

namespace bv::test {
namespace {

TEST_F(Base, KeyDirectoryAndKeyFiles) {
  std::string expected = home + "/keyfiles";
  {
    std::ofstream blocker(expected);  // a file where the directory belongs is replaced
    blocker << "x";
  }
  EXPECT_EQ(MorKeys::keyDirectory(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_FALSE(MorKeys::doKeyfilesExist());
  EXPECT_EQ(MorKeys::publicKeyPath(), "");
  for (const char* name : {"id_dsa", "id_dsa.pub"}) std::ofstream(expected + "/" + name) << "k";
  EXPECT_EQ(MorKeys::privateKeyPath(), expected + "/id_dsa");
  for (const char* name : {"id_rsa", "id_rsa.pub"}) std::ofstream(expected + "/" + name) << "k";
  EXPECT_EQ(MorKeys::privateKeyPath(), expected + "/id_rsa");  // RSA preferred
  EXPECT_EQ(MorKeys::publicKeyPath(), expected + "/id_rsa.pub");
  EXPECT_TRUE(MorKeys::doKeyfilesExist());
  MorKeys::removeKeyfiles();
  EXPECT_FALSE(MorKeys::doKeyfilesExist());
  EXPECT_TRUE(std::filesystem::is_empty(expected));
}

}  // namespace
}  // namespace bv::test
