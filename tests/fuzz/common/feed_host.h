// A host for the fuzz targets that drive a whole session: it connects at once, hands the
// receive loop the chunks it holds (as much of the first as the read takes) and keeps
// what the session sends.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "session/connections/connection.h"

namespace bv::fuzz {

class FeedHost : public MorConnection {
 public:
  int MakeConnection() override { return connected = true, 1; }
  int ChangePtySize(int, int) override { return 0; }
  void Comout(const void* bytes, int length) override { sent.append(static_cast<const char*>(bytes), length); }
  int Read(void* buffer, int size) override {
    lastReadTaken_ = 0;
    if (chunks.empty()) return 0;
    std::string& chunk = chunks.front();
    int n = static_cast<int>(chunk.size()) < size ? static_cast<int>(chunk.size()) : size;
    memcpy(buffer, chunk.data(), static_cast<size_t>(n));
    chunk.erase(0, static_cast<size_t>(n));
    if (chunk.empty()) chunks.erase(chunks.begin());
    lastReadTaken_ = n;  // as every connection's Read
    return n;
  }
  int Disconnect() override { return connected = false, 0; }
  int IsConnected() override { return connected ? 1 : 0; }
  int HasData() override { return connected ? (chunks.empty() ? 0 : 1) : -1; }
  bool connected = false;
  std::vector<std::string> chunks;
  std::string sent;
};

}  // namespace bv::fuzz
