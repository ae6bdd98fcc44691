// The banner line written into the empty screen at launch, and border detection: runs
// of asterisks and line characters redrawn as joined box borders.
#include <string>
#include <vector>

#include "session/config/config_model.h"
#include "session/runtime/app.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {

namespace {

// Line-drawing code for a neighbour mask (1 right, 2 above, 4 left, 8 below).
constexpr uint16_t borderList[16] = {42,   4804, 4787, 4800, 4804, 4804, 4825, 4801,
                                     4787, 4826, 4787, 4803, 4799, 4802, 4788, 4805};

bool inBorderSet(uint32_t low) {
  return low == 42 || low == 4787 || low == 4788 || (low >= 4799 && low <= 4805) || low == 4825 || low == 4826;
}

// The 12-bit buffer-address code of 3270 addresses.
constexpr uint8_t CIABuffer[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
}  // namespace

// ---------------------------------------------------------------------------
// Banner

std::string app_get_banner_line(const app_s* app) {
  std::string line = app && app->configModel ? app->configModel->bannerLine() : std::string();
  // The banner goes through the engine byte by byte: keep it ASCII.
  for (char& c : line)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return line;
}

void ttyoutstr(app_s* app, const char* text) {
  for (const char* p = text; *p; ++p) ttyout(app->te, static_cast<unsigned char>(*p));
  ttflush(app->te);
  vidsync(app->te);
}

void app_draw_banner(app_s* app) {
  std::string banner = app_get_banner_line(app);
  if (app->mode == kMode5250) {
    if (app->ibm) app->ibm->display(banner);
  } else if (app->mode == kModeCharacter) {
    vclear(app->te);
    int r = app->te->rows;
    if (r < 5) return;
    for (int i = 0; i < r - 4; ++i) ttyoutstr(app, "\r\n");
    ttyoutstr(app, banner.c_str());
    ttyoutstr(app, "\r\n");
  } else if (app->ibm) {
    int rows = app->ibm->screenRows();
    TN3270_WriteToEmulator(app, rows - 2, rows - 2, 1, banner.c_str());
    app->ibm->refresh();
  }
}

int TN3270_PutToEmulator(app_s* app, const uint8_t* header, int headerLength, const char* text) {
  if (!app->ibm3270) return 0;
  std::vector<uint8_t> record(header, header + headerLength);
  for (const char* p = text ? text : ""; *p; ++p) record.push_back(app->ibm3270->hostByte(static_cast<uint8_t>(*p)));
  return app->ibm3270->dataFromNetwork(record.data(), static_cast<int>(record.size()));
}

int TN3270_WriteToEmulator(app_s* app, int style, int row, int col, const char* text) {
  if (!app->ibm3270) return 0;
  int cols = app->ibm3270->screenCols();
  int address = (row - 1) * cols + col - 1;
  if (address < 0) address = 0;
  address &= 0xFFF;
  const uint8_t position[5] = {0x01, 0x02, 0x11, CIABuffer[address / 64], CIABuffer[address % 64]};
  TN3270_PutToEmulator(app, position, 5, "");
  if (style >= 4) {
    static const uint8_t kStyleColours[8] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0xFF};
    uint8_t f = style >= 5 && style <= 12 ? kStyleColours[style - 5] : 0x00;
    const uint8_t header[10] = {0x01, 0x02, 0x29, 0x03, 0xC0, 0x00, 0x42, f, 0x45, f};
    return TN3270_PutToEmulator(app, header, 10, text);
  }
  static const uint8_t kFieldAttributes[4] = {0x28, 0x20, 0x08, 0x00};
  uint8_t attribute = style >= 0 ? kFieldAttributes[style] : 0x00;
  const uint8_t header[4] = {0x01, 0x02, 0x1D, attribute};
  return TN3270_PutToEmulator(app, header, 4, text);
}

// ---------------------------------------------------------------------------
// Borders

void app_process_borders(app_s* app) {
  bv::te* t = app->te;
  auto low = [&](int r, int c) -> uint32_t {
    if (r < 0 || c < 0 || r >= t->rows || c >= t->cols || !t->rowptr[r]) return 0;
    return t->rowptr[r][c] & 0xFFFF;
  };
  for (int r = 0; r < t->rows; ++r) {
    tecell* row = t->rowptr[r];
    if (!row) continue;
    for (int c = 0; c < t->cols; ++c) {
      if (!inBorderSet(row[c] & 0xFFFF)) continue;
      int mask = (inBorderSet(low(r, c + 1)) ? 1 : 0) | (inBorderSet(low(r - 1, c)) ? 2 : 0) |
                 (inBorderSet(low(r, c - 1)) ? 4 : 0) | (inBorderSet(low(r + 1, c)) ? 8 : 0);
      row[c] = (row[c] & 0xFFFF0000u) | borderList[mask];
    }
  }
  vredraw(t);
}

}  // namespace bv
