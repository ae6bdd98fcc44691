// A small form on the IBM screens for the tests that click into it and type: a title on
// the top row and, on row 5 (from 0), two input fields of ten cells, A from column 20 and
// B from column 50, the cursor at A's start; as the scripted TN3270 and TN5250 hosts of
// tests/peers send it, and the Enter records the terminal sends back.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/tcs/ebcdic.h"
#include "session/connections/peer.h"
#include "support/python.h"

namespace bv::test::ibm_form {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes in hex, as the hosts' script steps take them.
inline std::string hex(const Bytes& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) out += {d[b >> 4], d[b & 15], ' '};
  return out;
}

// Code page 037, as both hosts write text.
inline Bytes ebcdic(const std::string& text) {
  Bytes out;
  for (unsigned char c : text) out.push_back(us_asc_ebc[c]);
  return out;
}

constexpr int kRow = 5, kFieldA = 20, kFieldB = 50, kWidth = 10;

// A 3270 buffer address of a 24 x 80 screen in the 12-bit form: six bits a byte, each
// through the code table of the data stream.
inline Bytes address3270(int row, int column) {
  static const uint8_t code[64] = {
      0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
      0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
      0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
      0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
  const int a = row * 80 + column;
  return {code[(a >> 6) & 63], code[a & 63]};
}

// 3270: Erase/Write (keyboard restored), the title protected, each field's attribute
// just before it (unprotected) and a protected one after it, the cursor at A.
inline Bytes form3270(const std::string& title) {
  const Bytes sba{0x11};
  return Bytes{0xF5, 0xC3} + sba + address3270(0, 1) + Bytes{0x1D, 0x60} + ebcdic(title) +  //
         sba + address3270(kRow, kFieldA - 1) + Bytes{0x1D, 0x40, 0x13} +                      //
         sba + address3270(kRow, kFieldA + kWidth) + Bytes{0x1D, 0x60} +                       //
         sba + address3270(kRow, kFieldB - 1) + Bytes{0x1D, 0x40} +                            //
         sba + address3270(kRow, kFieldB + kWidth) + Bytes{0x1D, 0x60};
}

// 3270 Enter (AID 7D): the cursor, then the modified field from its start (SBA) with the
// letters typed into it (nulls are not sent).
inline Bytes enter3270(int cursorColumn, int fieldColumn, const std::string& letters) {
  return Bytes{0x7D} + address3270(kRow, cursorColumn) + Bytes{0x11} + address3270(kRow, fieldColumn) +
         ebcdic(letters);
}

// 5250 (rows and columns from 1 in the records): Clear Unit, Write to Display with the
// keyboard unlocked, the title, two input fields (SF: a plain field, underlined, ten
// long) whose attribute stands before their first cell, the cursor at A (IC), then Read
// MDT Fields.
inline Bytes form5250(const std::string& title) {
  const uint8_t row = kRow + 1;
  auto field = [&](int firstColumn) {
    return Bytes{0x11, row, static_cast<uint8_t>(firstColumn), 0x1D, 0x40, 0x00, 0x24, 0x00, kWidth};
  };
  return Bytes{0x04, 0x40, 0x04, 0x11, 0x00, 0x08, 0x11, 0x01, 0x02} + ebcdic(title) + field(kFieldA) +
         field(kFieldB) + Bytes{0x13, row, kFieldA + 1, 0x04, 0x52, 0x00, 0x00};
}

// 5250 Enter after the letters (the reply to Read MDT Fields): the header, the cursor,
// AID F1, then the modified field from its first cell (SBA), the nulls before the letters
// sent as blanks.
inline Bytes enter5250(int cursorColumn, int fieldColumn, int typedColumn, const std::string& letters) {
  const uint8_t row = kRow + 1;
  Bytes data = Bytes{row, static_cast<uint8_t>(cursorColumn + 1), 0xF1, 0x11, row, static_cast<uint8_t>(fieldColumn + 1)} +
               Bytes(static_cast<size_t>(typedColumn - fieldColumn), 0x40) + ebcdic(letters);
  const size_t length = 10 + data.size();
  return Bytes{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00,
               0x03} +
         data;
}

// The scripted host of the IBM mode (1 3270, 2 5250) on its steps, in the folder given;
// every record it takes is written down (records()).
struct ScriptedHost {
  bool start(int mode, const std::string& folder, const std::vector<std::string>& steps) {
    std::ofstream script(folder + "/host.script");
    for (const std::string& s : steps) script << s << "\n";
    script.close();
    inbound = folder + "/inbound.hex";
    std::vector<std::string> argv{python3(), peersDir() + (mode == 1 ? "/tn3270_host.py" : "/tn5250_host.py"),
                                  "--script", folder + "/host.script", mode == 1 ? "--log" : "--record", inbound,
                                  "--timeout", "120"};
    if (!process.start(argv)) return false;
    std::string line;
    if (!process.readLine(line, 30000) || line.compare(0, 5, "PORT ") != 0) return false;
    port = std::stoi(line.substr(5));
    return true;
  }
  std::string records() const {
    std::ifstream in(inbound);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  PeerProcess process;
  std::string inbound;
  int port = 0;
};

}  // namespace bv::test::ibm_form
