// The bounded reader of HTTP/1.1 replies: every reply read whole and byte by byte (a
// line, a length or a chunk split across reads), and every refusal with its reason.
#include "platform/net/http_reader.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

struct Outcome {
  bool ok = false;
  std::string error, body;
  int status = 0;
};

// Feeds the reply in pieces of the given size (0: whole), then the connection's end when
// asked (confirmed by the sender or not); what came of it.
Outcome read(const std::string& reply, size_t piece, bool closeAtEnd, int64_t maxBody = 1000, bool confirmed = true) {
  HttpReplyReader r(maxBody);
  Outcome o;
  bool fed = true;
  for (size_t at = 0; fed && at < reply.size(); at += piece ? piece : reply.size())
    fed = r.feed(std::string_view(reply).substr(at, piece ? piece : reply.size()), o.body);
  o.ok = fed && (closeAtEnd ? r.closed(confirmed) : r.complete());
  o.error = r.error();
  o.status = r.status();
  return o;
}

TEST(HttpReplyReader, RepliesAreReadWholeOrInAnyPieces) {
  const std::string big(1000, 'b');
  struct Case {
    const char* what;
    std::string reply;
    bool closeAtEnd;  // the body runs to the connection's end
    int status;
    std::string body;
  } const cases[] = {
      {"a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloIGNORED", false, 200, "hello"},
      {"bare line feeds", "HTTP/1.0 404 Not Found\nContent-Length: 2\n\nno", false, 404, "no"},
      {"chunks with extensions and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\nA\r\n, world!!!\r\n0\r\nT: v\r\n\r\n",
       false, 200, "hello, world!!!"},
      {"to the connection's end", "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, 200, "until the end"},
      {"after interim replies", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nA: b\r\n\r\nHTTP/1.1 201 Made\r\nContent-Length: 1\r\n\r\nx",
       false, 201, "x"},
      {"no body", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", false, 204, ""},
      {"a continued header and no reason", "HTTP/1.1 200\r\nX: a\r\n  b\r\nContent-Length: 0\r\n\r\n", false, 200, ""},
      {"a body as large as the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + big, false, 200, big},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
      Outcome o = read(c.reply, piece, c.closeAtEnd);
      EXPECT_TRUE(o.ok) << o.error;
      EXPECT_EQ(o.status, c.status);
      EXPECT_EQ(o.body, c.body);
    }
  }
  HttpReplyReader r(100);
  std::string body;
  ASSERT_TRUE(r.feed("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\ncontent-type: second\r\nX: a\r\n  b\r\n\r\n", body));
  EXPECT_EQ(r.header("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(r.header("x"), "a b");
  EXPECT_EQ(r.reason(), "OK");
  EXPECT_EQ(r.contentLength(), -1);
}

TEST(HttpReplyReader, RepliesPastTheirBudgetOrNotHttpAreRefusedWithTheReason) {
  const std::string endlessHead = "HTTP/1.1 200 OK\r\n" + std::string(70000, 'h');
  std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
  while (manyHeaders.size() <= 2 * HttpReplyReader::kMaxHeadBytes) manyHeaders += "X-Filler: aaaaaaaaaaaaaaaa\r\n";
  std::string manySmallChunks;
  for (int i = 0; i < 200; ++i) manySmallChunks += "8\r\n12345678\r\n";
  std::string manyInterims;
  while (manyInterims.size() <= 2 * HttpReplyReader::kMaxHeadBytes) manyInterims += "HTTP/1.1 100 Continue\r\n\r\n";
  struct Case {
    const char* what;
    std::string reply;
    const char* reason;
  } const cases[] = {
      {"one endless header line", endlessHead, "headers are longer than 65536 bytes"},
      {"endless header lines", manyHeaders, "headers are longer than 65536 bytes"},
      {"endless interim replies", manyInterims, "headers are longer than 65536 bytes"},
      {"a stated length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n", "larger than 1000 bytes"},
      {"a chunk past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3E9\r\n", "larger than 1000 bytes"},
      {"chunks past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + manySmallChunks,
       "larger than 1000 bytes"},
      {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n",
       "chunk size is not a number"},
      {"a body to the end past the cap", "HTTP/1.1 200 OK\r\n\r\n" + std::string(1001, 'b'), "larger than 1000 bytes"},
      {"an endless chunk-size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(2000, '0'),
       "chunk sizes are longer than 1024 bytes"},
      {"a chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n",
       "does not end where its size says"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", "not HTTP/1.x"},
      {"HTTP/2", "HTTP/2 200\r\n\r\n", "not HTTP/1.x"},
      {"a status that is no number", "HTTP/1.1 2x0 OK\r\n\r\n", "status is not a number"},
      {"a status out of range", "HTTP/1.1 999 OK\r\n\r\n", "status is not a number"},
      {"a header without a colon", "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", "not a name and a value"},
      {"a header name with a blank", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", "not a name and a value"},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "not one number"},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "not one number"},
      {"another transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "is not supported"},
      {"a reply cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "ended before the reply was complete"},
      {"a head cut short", "HTTP/1.1 200 OK\r\nContent-Le", "ended before the reply was complete"},
      {"nothing at all", "", "ended before the reply was complete"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
      Outcome o = read(c.reply, piece, true);
      EXPECT_FALSE(o.ok);
      EXPECT_NE(o.error.find(c.reason), std::string::npos) << o.error;
      EXPECT_LE(o.body.size(), 1000u);
    }
  }
}

// An end the sender did not confirm (a bare TCP close or reset under TLS) cuts short a
// body that runs to the connection's end; a reply whose length or chunks ended it is
// whole whatever the end, and one cut short keeps its own reason.
TEST(HttpReplyReader, OnlyAConfirmedEndCompletesABodyWithoutALength) {
  struct Case {
    const char* what;
    std::string reply;
    bool confirmed, ok;
    const char* reason;
  } const cases[] = {
      {"to the end, confirmed", "HTTP/1.1 200 OK\r\n\r\nall of it", true, true, ""},
      {"to the end, not confirmed", "HTTP/1.1 200 OK\r\n\r\nall of it", false, false, "the reply was cut short"},
      {"an empty body to the end, not confirmed", "HTTP/1.1 200 OK\r\n\r\n", false, false, "the reply was cut short"},
      {"a length, not confirmed", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false, true, ""},
      {"chunks, not confirmed", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false, true,
       ""},
      {"no body, not confirmed", "HTTP/1.1 204 No Content\r\n\r\n", false, true, ""},
      {"a length cut short, not confirmed", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", false, false,
       "ended before the reply was complete"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
      Outcome o = read(c.reply, piece, true, 1000, c.confirmed);
      EXPECT_EQ(o.ok, c.ok) << o.error;
      EXPECT_NE(o.error.find(c.reason), std::string::npos) << o.error;
    }
  }
}

}  // namespace
}  // namespace bv
