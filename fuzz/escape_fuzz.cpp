// Escaping of names for the report: the result is valid UTF-8 without a
// control character, a line or paragraph separator or a bidirectional
// control, so a name stays on its one line and shows as it is; and every
// name can be read back exactly from it, so no two names read alike.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/string.h"
#include "fuzz/check.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at text[at]; -1 when they are not all there.
long readHex(const std::string& text, std::size_t at, std::size_t digits) {
  if (text.size() - at < digits) return -1;
  long value = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const int digit = hexValue(text[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void putUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads the escapes back; false when the text holds one that is not whole.
bool unescape(const std::string& text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        out.push_back('\\');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x': {
        const long byte = readHex(text, i + 1, 2);
        if (byte < 0) return false;
        out.push_back(static_cast<char>(byte));
        i += 2;
        break;
      }
      case 'u': {
        const long cp = readHex(text, i + 1, 4);
        if (cp < 0) return false;
        putUtf8(out, static_cast<char32_t>(cp));
        i += 4;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Decodes `text` as strict UTF-8 into code points; false when it is not.
bool decodeUtf8(const std::string& text, std::u32string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t cp = lead;
    char32_t minimum = 0;
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1Fu, minimum = 0x80;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0Fu, minimum = 0x800;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07u, minimum = 0x10000;
      } else {
        return false;
      }
      if (text.size() - i < length) return false;
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0u) != 0x80u) return false;
        cp = (cp << 6) | (next & 0x3Fu);
      }
      if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    out.push_back(cp);
    i += length;
  }
  return true;
}

bool mustNotShow(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0x061C ||
         cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string escaped = ovix::core::escapeControls(name);

  std::u32string shown;
  FUZZ_CHECK(decodeUtf8(escaped, shown));
  for (const char32_t cp : shown) FUZZ_CHECK(!mustNotShow(cp));
  FUZZ_CHECK(escaped.size() >= name.size() && escaped.size() <= 4 * name.size());

  // A name that is valid UTF-8 without anything to hide comes out unchanged.
  std::u32string characters;
  bool plain = name.find('\\') == std::string::npos && decodeUtf8(name, characters);
  for (const char32_t cp : characters) plain = plain && !mustNotShow(cp);
  if (plain) FUZZ_CHECK(escaped == name);

  std::string back;
  FUZZ_CHECK(unescape(escaped, back));
  FUZZ_CHECK(back == name);

  // A path keeps its separators and escapes what lies between them.
  const std::string path = ovix::core::escapePath(name, '/');
  FUZZ_CHECK(path == escaped);
  return 0;
}
