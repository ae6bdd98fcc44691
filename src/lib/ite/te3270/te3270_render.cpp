// Painting the presentation space onto the character-cell screen. Rows of the 3270
// buffer count from the top, rows of the screen from the bottom: 3270 row r is screen
// row screenRows - 1 - r.
#include "te3270_render.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "te3270_codes.h"
#include "lib/util/strings.h"

namespace bv {

namespace {

constexpr uint32_t kDefaultFg[kRoles] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF, 0xFFFFFF00, 0xFFFF0000, 0xFF0000FF,
                                         0xFFFF00FF, 0xFF00FF00, 0xFFFFFF00, 0xFF00FFFF, 0xFF808080, 0xFFFFFFFF};
constexpr uint32_t kDefaultRgb[19] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080,
                                      0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF,
                                      0xFF00FFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000};

// Screen attribute bits of a highlighting code (0: none of its own).
uint8_t highlightBits(int code) {
  switch (code) {
    case kHlGraphicEscape: return kFwsApl;
    case kHlReverse: return kFwsReverse;
    case kHlUnderscore: return kFwsUnderline;
    case kHlBlink: return kFwsItalic;
    default: return 0;
  }
}

int attributePosition(const Te3270State& s, int p) { return IsAttribute(s, p) ? p : FieldDec(s, p); }

int screenRow(const Te3270State& s, int p) { return s.screenRows - 1 - p / s.screenCols; }

}  // namespace

// One cell, its field's attribute at a (-1 on an unformatted screen).
Te3270Cell cellAt(const IbmScreen* r, const Te3270State& s, int p, int a);

namespace {

// Stores without painting; the caller paints the rows afterwards, once each.
class StoreOnly {
 public:
  explicit StoreOnly(IbmScreen* r) : r_(r), saved_(r->state & 0x02) { r_->state &= static_cast<uint8_t>(~0x02); }
  ~StoreOnly() { r_->state |= saved_; }

 private:
  IbmScreen* r_;
  uint8_t saved_;
};

void paintRow(IbmScreen* r, const Te3270State& s, int row) {
  std::vector<Te3270Cell> cells(static_cast<size_t>(s.screenCols));
  int first = row * s.screenCols;
  // The governing attribute is followed along the row, not searched for each cell.
  int a = s.hasFields ? attributePosition(s, first) : -1;
  for (int c = 0; c < s.screenCols; ++c) {
    int p = first + c;
    if (s.hasFields && IsAttribute(s, p)) a = p;
    cells[static_cast<size_t>(c)] = cellAt(r, s, p, a);
  }
  int fwsRow = s.screenRows - 1 - row;
  // Text in runs of one screen attribute, colours in runs of one colour pair; the
  // colour runs cover the row, so they replace the row's earlier ones.
  std::vector<uint16_t> text;
  for (int c = 0; c < s.screenCols;) {
    uint8_t attr = cells[static_cast<size_t>(c)].attr;
    text.clear();
    int end = c;
    while (end < s.screenCols && cells[static_cast<size_t>(end)].attr == attr) text.push_back(cells[static_cast<size_t>(end++)].ch);
    fws_caretpos(r, c, fwsRow, 0);
    fws_setattr(r, attr);
    fws_puts_uc16(r, text.data(), static_cast<int>(text.size() * 2), kFwsStoreOnly);
    c = end;
  }
  FwsColorSpan spans[kFwsStride];
  int count = 0;
  for (int c = 0; c < s.screenCols;) {
    const Te3270Cell& first = cells[static_cast<size_t>(c)];
    int end = c + 1;
    while (end < s.screenCols && cells[static_cast<size_t>(end)].text == first.text &&
           cells[static_cast<size_t>(end)].back == first.back)
      ++end;
    spans[count++] = {c, end - c, first.text, first.back};
    c = end;
  }
  fws_setrowcolors(r, fwsRow, spans, count);
  fws_setattr(r, 0);
}

}  // namespace

int FieldClass(uint8_t a) {
  bool intensified = (a & kFaDisplayMask) == kFaIntensified;
  if (a & kFaProtected) return intensified ? 0 : 1;
  return intensified ? 2 : 3;
}

int GetAttributeColor(int code) {
  static constexpr int kRoleOf[11] = {kRoleDefault, 11, 5, 6, 7, 8, 9, 10, 11, 12, 12};
  return code >= 0 && code <= 10 ? kRoleOf[code] : kRoleDefault;
}

void loadDefaultColors(IbmScreen* r) {
  for (int i = 0; i < kRoles; ++i) {
    r->fgColors[i] = kDefaultFg[i];
    r->bgColors[i] = 0xFF000000;
  }
}

void tnRGBFillDefault(IbmScreen* r) { std::copy(std::begin(kDefaultRgb), std::end(kDefaultRgb), r->rgbMap); }

void UpdateDefColors(IbmScreen* r) {
  fws_newfgc(r, r->fgColors[kRoleDefault]);
  fws_newbgc(r, r->bgColors[kRoleDefault]);
  fws_newwc(r, r->bgColors[kRoleDefault]);
  fws_newwpc(r, r->bgColors[kRoleDefault]);
  fws_newwpattern(r, 103);
}

void initscr(IbmScreen* r, const Te3270State& s) {
  r->screenRows = s.screenRows;
  r->screenCols = s.screenCols;
  // The buffer grows through its scroll-back: 24 rows first, the rest as scroll-back
  // lines, then all of them on the screen.
  int first[2] = {s.screenCols, kDefaultRows};
  fws_scrsize(r, first);
  fws_set_scrollbacklines(r, std::max(0, s.screenRows - kDefaultRows));
  int size[2] = {s.screenCols, s.screenRows};
  fws_scrsize(r, size);
  fws_autosize(r, 1, r->autosizeOn, nullptr, 0, s.screenCols, nullptr, nullptr);
}

Te3270Cell CellOf(const IbmScreen* r, const Te3270State& s, int p) {
  return cellAt(r, s, p, s.hasFields ? attributePosition(s, p) : -1);
}

Te3270Cell cellAt(const IbmScreen* r, const Te3270State& s, int p, int a) {
  Te3270Cell cell;
  bool field = a >= 0 && IsAttribute(s, a);
  int role = field ? FieldClass(s.host[a]) : kRoleDefault;
  uint16_t fieldWord = field ? s.attrWords[a] : 0;
  uint16_t word = IsAttribute(s, p) ? fieldWord : s.attrWords[p];
  int fgCode = (word & kAwForeground) >> 8, bgCode = word & kAwBackground;
  if (fgCode == 0 || fgCode == kColorDefault) fgCode = (fieldWord & kAwForeground) >> 8;
  if (bgCode == 0 || bgCode == kColorDefault) bgCode = fieldWord & kAwBackground;
  int fgRole = GetAttributeColor(fgCode);
  cell.text = r->fgColors[fgRole == kRoleDefault ? role : fgRole];
  int bgRole = GetAttributeColor(bgCode);
  cell.back = bgRole == kRoleDefault ? r->bgColors[role] : r->fgColors[bgRole];
  int hl = (word & kAwHighlight) >> 12;
  uint8_t bits = highlightBits(hl);
  if (!bits && hl != kHlGraphicEscape) bits = highlightBits((fieldWord & kAwHighlight) >> 12) & ~kFwsApl;
  if (field && (role == 0 || role == 2)) bits |= kFwsBold;
  if (IsAttribute(s, p)) {
    cell.attr = 0;
    return cell;
  }
  cell.attr = bits;
  bool hidden = field && (s.host[a] & kFaDisplayMask) == kFaNonDisplay;
  uint8_t d = s.host[p];
  if (hidden || d == 0) return cell;
  if (s.hostFlags[p] & kHostGraphicEscape) {
    cell.ch = d;
    cell.attr |= kFwsApl;
    return cell;
  }
  uint16_t c = DisplayToUnicode(s.locale, d);
  cell.ch = c ? c : ' ';
  return cell;
}

void FastScreen(IbmScreen* r, Te3270State& s) {
  if (r->screenRows != s.screenRows || r->screenCols != s.screenCols || r->rows != s.screenRows ||
      r->columns != s.screenCols) {
    initscr(r, s);
    MarkAllChanged(s);
  }
  s.hasFields = Formatted(s);
  std::vector<int> rows;
  if (s.highestChanged >= 0) {
    StoreOnly quiet(r);
    for (int row = 0; row < s.screenRows; ++row) {
      if (!s.rowChanged[static_cast<size_t>(row)]) continue;
      paintRow(r, s, row);
      rows.push_back(row);
    }
  }
  for (int row : rows) lineout(r, s.screenRows - 1 - row, 0, s.screenCols, 1);
  s.lowestChanged = s.bufferSize;
  s.highestChanged = -1;
  std::fill(s.rowChanged.begin(), s.rowChanged.end(), 0);
  int cursor = std::clamp(s.cursorAddress, 0, s.bufferSize - 1);
  fws_caretpos(r, cursor % s.screenCols, screenRow(s, cursor), 0);
  std::snprintf(r->statusText, sizeof r->statusText, "%s", s.statusText.c_str());
}

void RefreshScreen(IbmScreen* r, Te3270State& s) {
  MarkAllChanged(s);
  FastScreen(r, s);
}

namespace {

// The character of position p under the field attribute at a (-1: an unformatted
// screen), in Unicode.
uint32_t unicodeAt(const Te3270State& s, int p, int a) {
  if (IsAttribute(s, p) || s.host[p] == 0) return ' ';
  if (a >= 0 && IsAttribute(s, a) && (s.host[a] & kFaDisplayMask) == kFaNonDisplay) return ' ';
  if (s.hostFlags[p] & kHostGraphicEscape) return fws_graphicchar(s.host[p]);
  uint16_t c = DisplayToUnicode(s.locale, s.host[p]);
  return c < 0x20 || (c >= 0x7F && c < 0xA0) ? ' ' : c;
}

}  // namespace

char ScreenChar(const Te3270State& s, int p) {
  if (p < 0 || p >= s.bufferSize) return ' ';
  uint32_t u = unicodeAt(s, p, Formatted(s) ? attributePosition(s, p) : -1);
  return u < 0x7F ? static_cast<char>(u) : ' ';
}

std::string ScreenRow(const Te3270State& s, int row) {
  std::string line;
  if (row < 0 || row >= s.screenRows) return line;
  int first = row * s.screenCols;
  bool formatted = Formatted(s);
  int a = formatted ? attributePosition(s, first) : -1;
  for (int c = 0; c < s.screenCols; ++c) {
    int p = first + c;
    if (formatted && IsAttribute(s, p)) a = p;
    appendUtf8(line, unicodeAt(s, p, a));
  }
  return line;
}

std::string ScreenHash(const Te3270State& s) {
  std::string text;
  int first = IsAttribute(s, 0) ? 0 : FieldInc(s, 0);
  if (IsAttribute(s, first)) {
    int ordinal = 0;
    for (int p = first;;) {
      text += std::to_string(ordinal++) + " " + std::to_string(p);
      p = FieldInc(s, p);
      if (p <= first) break;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace bv
