#include "lib/util/keynames.h"

#include <cstdio>
#include <cstring>

#include "lib/util/strings.h"

namespace bv {

const char* const ascnames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                  "BS",  "TAB", "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                  "DLE", "XON", "DC2", "XOF", "DC4", "NAK", "SYN", "ETB",
                                  "CAN", "EOM", "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

const keytrans_s keytrans[] = {
    {"up", 276, 320},        {"down", 277, 321},      {"right", 278, 302},
    {"left", 279, 303},      {"home", 280, 297},      {"end", 298, 299},
    {"pgup", 296, 306},      {"pgdn", 295, 307},      {"ins", 300, 322},
    {"del", 301, 323},       {"kp0", 281, 0},         {"kp1", 282, 0},
    {"kp2", 283, 0},         {"kp3", 284, 0},         {"kp4", 285, 0},
    {"kp5", 286, 0},         {"kp6", 287, 0},         {"kp7", 288, 0},
    {"kp8", 289, 0},         {"kp9", 290, 0},         {"kp/", 316, 327},
    {"kp*", 314, 313},       {"kp-", 291, 311},       {"kp+", 315, 312},
    {"kpenter", 294, 328},   {"kp.", 293, 0},         {"kp,", 292, 0},
    {"five", 324, 325},      {"numlock", 317, 0},     {"scrlock", 318, 0},
    {"pse", 275, 0},         {"bs", 319, 308},        {"enter", 13, 309},
    {"esc", 27, 310},        {"tab", 9, 326},         {"s-tab", 305, 0},
    {"c-print", 304, 313},   {"menu", 456, 0},        {"help", 457, 0},
    {"gold", 458, 0},        {"shell", 459, 0},       {"capture", 460, 0},
    {"paste", 486, 0},       {"print", 461, 0},       {"compose", 462, 0},
    {"break", 467, 0},       {"abort", 455, 0},       {"scrlineup", 469, 0},
    {"scrlinedn", 470, 0},   {"scrpageup", 471, 0},   {"scrpagedn", 472, 0},
    {"scrright", 465, 0},    {"scrleft", 464, 0},     {"scanmode", 466, 0},
    {"nextsess", 463, 0},    {"command", 483, 0},     {"ecmd", 468, 0},
    {"copy", 485, 0},        {"ltctrl", 447, 0},      {"rtctrl", 448, 0},
    {"sltctrl", 451, 0},     {"srtctrl", 452, 0},     {"altctrl", 449, 0},
    {"artctrl", 450, 0},     {"pf1", 1120, 0},        {"pf2", 1121, 0},
    {"pf3", 1122, 0},        {"pf4", 1123, 0},        {"pf5", 1124, 0},
    {"pf6", 1125, 0},        {"pf7", 1126, 0},        {"pf8", 1127, 0},
    {"pf9", 1128, 0},        {"pf10", 1129, 0},       {"pf11", 1130, 0},
    {"pf12", 1131, 0},       {"pf13", 1132, 0},       {"pf14", 1133, 0},
    {"pf15", 1134, 0},       {"pf16", 1135, 0},       {"pf17", 1136, 0},
    {"pf18", 1137, 0},       {"pf19", 1138, 0},       {"pf20", 1139, 0},
    {"pf21", 1140, 0},       {"pf22", 1141, 0},       {"pf23", 1142, 0},
    {"pf24", 1143, 0},       {"pa1", 1144, 0},        {"pa2", 1145, 0},
    {"pa3", 1146, 0},        {"backtab", 1147, 0},    {"clear", 1148, 0},
    {"einp", 1149, 0},       {"eeof", 1150, 0},       {"attn", 1151, 0},
    {"redisplayscreen", 1152, 0}, {"newline", 1153, 0}, {"tstreq", 1156, 0},
    {"sysreq", 1157, 0},     {"cursel", 1158, 0},     {"fldplus", 1159, 0},
    {"fldminus", 1160, 0},   {"fldex", 1161, 0},      {"fldmark", 1162, 0},
    {"dup", 1163, 0},        {"masterreset", 1164, 0}, {"centsign", 1165, 0},
    {"erase", 1166, 0},      {"erasefield", 1167, 0}, {"enterrec", 1169, 0},
    {"auto", 1170, 0},       {"edgetrigger", 1171, 0}, {"rollup", 1172, 0},
    {"rolldown", 1173, 0},   {"reset", 1174, 0},      {"errorreset", 1175, 0},
    {"recordbackspace", 1176, 0},
    {nullptr, 0, 0},
};

namespace {

// Names of the function-key ranges: first code, last code, format, number base.
struct KeyRange {
  int first, last;
  const char* format;
  int base;
};
const KeyRange kKeyRanges[] = {
    {256, 328, "F%d", 255},   {329, 348, "SF%d", 328},  {349, 368, "CF%d", 348},
    {369, 388, "AF%d", 368},  {389, 408, "CSF%d", 388}, {409, 434, "ALT%c", 344},
    {435, 443, "ALT%d", 434},
};

}  // namespace

std::string keyname(int code) {
  if (code > kLastKeyCode || code < 0) return "NONE";
  char name[16];
  if (code > 0) {
    for (const keytrans_s* row = keytrans; row->name; ++row) {
      const char* found = nullptr;
      const char* lead = "";
      if (row->ctrlkey == code) {
        found = row->name;
        lead = "C-";
      } else if (row->key == code) {
        found = row->name;
      }
      if (found) {
        snprintf(name, sizeof name, "%s%s", lead, found);
        convup(name, nullptr);
        return name;
      }
    }
  }
  if (code < 32) {
    snprintf(name, sizeof name, "^%c", code + 64);
  } else if (code == 127) {
    return "^?";
  } else if (code < 256) {
    return std::string(1, static_cast<char>(code));
  } else if (code == 444 || code == 445 || code == 446) {
    static const char* const alt[] = {"ALT0", "ALT-", "ALT="};
    return alt[code - 444];
  } else if (code >= 512 && code <= 767) {
    return std::string(1, static_cast<char>(code - 512));
  } else if (code >= 768 && code <= 1118) {
    snprintf(name, sizeof name, "<%x>", code);
  } else {
    for (const KeyRange& r : kKeyRanges) {
      if (code >= r.first && code <= r.last) {
        snprintf(name, sizeof name, r.format, code - r.base);
        return name;
      }
    }
    return "NONE";
  }
  return name;
}

std::string chname(int code, int type) {
  switch (type) {
    case 2: {
      char hex[8];
      snprintf(hex, sizeof hex, "%02x ", code & 0xFF);
      return hex;
    }
    case 3:
    case 4: {
      if (code < 0 || code > 255) return type == 4 ? keyname(code) : std::string();
      std::string name = code >= 128 ? "+" : "";
      code &= 0x7F;
      if (code < 32) {
        if (type == 3) {
          name += "<" + std::string(ascnames[code]) + ">";
        } else {
          name += '^';
          name += static_cast<char>(code + 64);
        }
      } else if (type == 3) {
        name += code == 127 ? std::string("<DEL>") : std::string(1, static_cast<char>(code));
      } else {
        name += keyname(code);
      }
      return name;
    }
    case 5:
      return keyname(code);
    default:
      return std::string();
  }
}

namespace {

int octal(char c) { return c >= '0' && c <= '7'; }

// Letters after a backslash and the control each stands for.
int letterEscape(char c) {
  switch (TOlower(static_cast<unsigned char>(c))) {
    case 'b': return 8;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return -1;
  }
}

}  // namespace

int expch(const char** pos, uint8_t* value) {
  const char* p = *pos;
  if (*p == '^') {
    if (p[1] == '\0') return 0;
    *value = static_cast<uint8_t>(p[1] & 0x1F);
    *pos = p + 2;
    return 1;
  }
  if (*p != '\\') {
    *value = static_cast<uint8_t>(*p);
    *pos = p + 1;
    return 1;
  }
  ++p;  // past the backslash
  if (octal(*p)) {
    unsigned v = 0;
    for (int i = 0; i < 3 && octal(*p); ++i) v = v * 8 + static_cast<unsigned>(*p++ - '0');
    *value = static_cast<uint8_t>(v);
  } else if (*p == 'x' || *p == 'X') {
    ++p;
    if (!ISxdigit(static_cast<unsigned char>(*p))) return 0;
    unsigned v = 0;
    for (int i = 0; i < 2 && ISxdigit(static_cast<unsigned char>(*p)); ++i)
      v = v * 16 + static_cast<unsigned>(digitTOint(static_cast<unsigned char>(*p++)));
    *value = static_cast<uint8_t>(v);
  } else if (*p != '\0' && letterEscape(*p) >= 0) {
    *value = static_cast<uint8_t>(letterEscape(*p++));
  } else if (*p != '\0' && strchr("\"$'-\\^", *p)) {
    *value = static_cast<uint8_t>(*p++);
  } else {
    return 0;
  }
  *pos = p;
  return 1;
}

const char* expstr(const char* text, uint8_t counted[256]) {
  if (!text || !*text) return nullptr;
  int n = 0;
  const char* p = text;
  while (*p) {
    uint8_t v;
    if (!expch(&p, &v)) return nullptr;
    if (n < 255) counted[1 + n++] = v;
  }
  counted[0] = static_cast<uint8_t>(n);
  return p;
}

char* strconv(char* output, const char* input, int mode) {
  output[0] = '\0';
  if (!input) return output;
  if (mode == 0) {
    uint8_t counted[256];
    if (*input && expstr(input, counted)) {
      memcpy(output, counted + 1, counted[0]);
      output[counted[0]] = '\0';  // an escaped NUL ends the text there
    }
    return output;
  }
  size_t len = 0;
  for (const char* p = input; *p && len <= 251; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const char* piece = nullptr;
    char one[2] = {static_cast<char>(c), '\0'};
    std::string control;
    if (c >= 1 && c <= 31) {
      control = chname(c, 4);
      piece = control.c_str();
    } else if (mode == 2 && c == '"') {
      piece = "\\x22";
    } else if (mode == 2 && c == '$') {
      piece = "\\x24";
    } else if (mode == 2 && c == '\'') {
      piece = "\\x27";
    } else if (mode == 2 && c == '\\') {
      piece = "\\\\";
    } else {
      piece = one;
    }
    size_t n = strlen(piece);
    memcpy(output + len, piece, n);
    len += n;
  }
  output[len] = '\0';
  return output;
}

namespace {

// Protected strings: an obscuring layer only. Six characters that cannot stand in a
// configuration or script string travel as lower-case letters (which the 6-bit coding
// never produces), and the bytes are mixed with a fixed 8-byte pattern.
struct Quote {
  char letter, character;
};
constexpr Quote kQuotes[6] = {{'g', ' '}, {'h', '"'}, {'i', '$'}, {'j', '\''}, {'k', '='}, {'l', '\\'}};
constexpr uint8_t kPattern[8] = {0x5A, 0x3C, 0x96, 0xE1, 0x27, 0x4B, 0xD8, 0x71};
constexpr size_t kMaxProtected = 384;

}  // namespace

int tsldecrypt(const char* text, char* output, int length, size_t outSize) {
  if (!text || !output || outSize == 0 || length < 0) return -1;
  char work[kMaxProtected + 1];
  size_t n = strnlen(text, kMaxProtected);
  if (static_cast<size_t>(length) < n) n = static_cast<size_t>(length);
  if (static_cast<size_t>(length) > n) return -1;  // the text is shorter than it claims
  memcpy(work, text, n);
  work[n] = '\0';
  for (size_t i = 0; i < n; ++i)
    for (const Quote& q : kQuotes)
      if (work[i] == q.letter) {
        work[i] = q.character;
        break;
      }
  if (n % 4 != 0) return -1;
  size_t out = 0;
  for (size_t g = 0; g < n; g += 4) {
    int c[4];
    for (int k = 0; k < 4; ++k) {
      c[k] = static_cast<unsigned char>(work[g + k]) % 128;
      if (c[k] < 32) return -1;
    }
    int bytes = c[2] == 'p' ? 1 : c[3] == 'p' ? 2 : 3;
    uint32_t number = 0;
    for (int k = 0; k < 4; ++k)
      if (!(k >= 2 && c[k] == 'p')) number |= static_cast<uint32_t>((c[k] - 32) % 64) << (6 * k);
    for (int b = 0; b < bytes; ++b) {
      if (out + 1 >= outSize) return -1;
      output[out++] = static_cast<char>((number >> (8 * b)) & 0xFF);
    }
    if (bytes < 3) break;
  }
  output[out] = '\0';
  for (size_t i = 0; i < out; ++i) output[i] = static_cast<char>(output[i] ^ kPattern[i % 8]);
  return static_cast<int>(strlen(output));
}

int tslencrypt(const char* text, char* output, size_t outSize) {
  size_t n = strlen(text);
  if (n > kMaxProtected / 4 * 3 || outSize < (n + 2) / 3 * 4 + 1) return -1;
  size_t out = 0;
  for (size_t i = 0; i < n; i += 3) {
    size_t take = n - i < 3 ? n - i : 3;
    uint32_t number = 0;
    for (size_t b = 0; b < take; ++b)
      number |= static_cast<uint32_t>(static_cast<uint8_t>(text[i + b]) ^ kPattern[(i + b) % 8]) << (8 * b);
    for (size_t k = 0; k < 4; ++k) {
      bool end = (take == 1 && k >= 2) || (take == 2 && k == 3);
      char c = end ? 'p' : static_cast<char>(32 + ((number >> (6 * k)) & 63));
      for (const Quote& q : kQuotes)
        if (c == q.character) c = q.letter;
      output[out++] = c;
    }
  }
  output[out] = '\0';
  return static_cast<int>(out);
}

}  // namespace bv
