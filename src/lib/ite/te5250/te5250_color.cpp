#include "lib/ite/te5250/te5250_color.h"

#include <openssl/evp.h>

#include <cstdio>

#include "lib/tcs/ebcdic.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

constexpr std::array<uint32_t, kPaletteSize> kDefaultPalette = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080,
    0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF,
    0xFF00FFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000};

// {text index, background index, flags} for 0x1F to 0x3F.
struct DefaultColor {
  int32_t text, background;
  uint32_t flags;
};
constexpr std::array<DefaultColor, NUMBEROFATTRIBUTES> DefaultColorTable = {{
    {0, 0, 0x10},                                                              // 1F
    {10, 0, 0x00}, {10, 0, 0x01}, {15, 0, 0x00}, {15, 0, 0x01},                // 20-23
    {10, 0, 0x02}, {10, 0, 0x03}, {15, 0, 0x02}, {0, 0, 0x00},                 // 24-27
    {12, 0, 0x00}, {12, 0, 0x01}, {12, 0, 0x04}, {12, 0, 0x05},                // 28-2B
    {12, 0, 0x02}, {12, 0, 0x03}, {12, 0, 0x06}, {0, 0, 0x00},                 // 2C-2F
    {11, 0, 0x08}, {11, 0, 0x09}, {14, 0, 0x08}, {14, 0, 0x09},                // 30-33
    {11, 0, 0x02}, {11, 0, 0x03}, {14, 0, 0x02}, {0, 0, 0x00},                 // 34-37
    {13, 0, 0x00}, {13, 0, 0x01}, {9, 0, 0x00}, {9, 0, 0x01},                  // 38-3B
    {13, 0, 0x02}, {13, 0, 0x03}, {9, 0, 0x02}, {0, 0, 0x00},                  // 3C-3F
}};

bool validPalette(int index) { return index >= 0 && index < kPaletteSize; }
int slot(int attribute) { return attribute - kFirst5250Attribute; }

constexpr std::array<Terminal5250Model, 3> kModels = {{
    {"IBM-5555-C01", 80, 24, 24},
    {"IBM-3477-FC", 132, 27, 23},
    {"IBM-3179-2", 80, 24, 22},
}};

}  // namespace

CColor::CColor() : m_palette(kDefaultPalette) {
  for (int i = 0; i < NUMBEROFATTRIBUTES; ++i)
    m_attrs[i] = {DefaultColorTable[i].text, DefaultColorTable[i].background, DefaultColorTable[i].flags};
}

void CColor::ConvertAttribute(int attribute, ATTRIBDATA& out) const {
  if (!Is5250Attribute(attribute)) attribute = 0x20;
  const Entry& e = m_attrs[slot(attribute)];
  out = {m_palette[e.text], m_palette[e.background], e.flags};
}

int CColor::Get5250Attribute(int attribute, int* text, int* background, uint32_t* flags) const {
  if (!text || !background || !flags || !Is5250Attribute(attribute)) return 0;
  const Entry& e = m_attrs[slot(attribute)];
  *text = e.text;
  *background = e.background;
  *flags = e.flags;
  return 1;
}

int CColor::SetAttrFGColor(int attribute, int index) {
  if (!Is5250Attribute(attribute) || !validPalette(index)) return 0;
  m_attrs[slot(attribute)].text = index;
  return 1;
}

int CColor::SetAttrBGColor(int attribute, int index) {
  if (!Is5250Attribute(attribute) || !validPalette(index)) return 0;
  m_attrs[slot(attribute)].background = index;
  return 1;
}

int CColor::SetAttribute(int attribute, uint32_t flags) {
  if (!Is5250Attribute(attribute)) return 0;
  m_attrs[slot(attribute)].flags = flags;
  return 1;
}

int CColor::SetFGColorWithColor(int defaultTextIndex, int index) {
  if (!validPalette(index)) return 0;
  for (int i = 0; i < NUMBEROFATTRIBUTES; ++i)
    if (DefaultColorTable[i].text == defaultTextIndex) m_attrs[i].text = index;
  return 1;
}

int CColor::SetBGColorWithColor(int index) {
  if (!validPalette(index)) return 0;
  for (Entry& e : m_attrs) e.background = index;
  return 1;
}

void CColor::SetRGBEntry(int index, uint32_t colour) {
  if (validPalette(index)) m_palette[index] = colour;
}

uint32_t CColor::GetRGBEntry(int index) const { return validPalette(index) ? m_palette[index] : 0; }

uint8_t asc_ebc(uint8_t c) { return us_asc_ebc[c]; }
uint8_t ebc_asc(uint8_t c) { return us_ebc_asc[c]; }

uint16_t uni_cp(const uint16_t* inverse, uint16_t code) {
  const uint16_t v = inverse ? inverse[code] : us_asc_ebc[code & 0xFF];
  return v ? v : 0x40;
}

uint16_t cp_uni(const uint16_t* table, uint16_t code) {
  const uint16_t v = table ? table[code] : us_ebc_asc[code & 0xFF];
  return v ? v : 0x20;
}

const Terminal5250Model& TerminalModel(int index) {
  if (index < 0 || index >= static_cast<int>(kModels.size())) index = kDefaultTerminalIndex;
  return kModels[index];
}

const char* GetNameByIndex(int index) {
  if (index < 0 || index >= static_cast<int>(kModels.size())) return "UNKNOWN";
  return kModels[index].name;
}

std::string ScreenHashOf(const uint8_t* buffer, int length) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_md5(), nullptr);
  int count = 0;
  char text[32];
  for (int i = 0; buffer && i < length; ++i) {
    if (buffer[i] < 0x20 || buffer[i] > 0x3F) continue;
    const int n = snprintf(text, sizeof text, "%d %d", count++, i);
    EVP_DigestUpdate(md, text, n);
    TE_Trace(kTraceIbmParse, "ScreenHash: Found field at %d\n", i);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(md, digest, &size);
  EVP_MD_CTX_free(md);
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    snprintf(text, sizeof text, "%02x", digest[i]);
    hex += text;
  }
  return hex;
}

}  // namespace bv
