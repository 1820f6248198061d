#include "platform/text.h"

#include <type_traits>

namespace ovix::platform {

namespace {

// Invalid bytes of a narrow text are carried in wide text as U+DC00 + byte.
// Where wide text is UTF-16 it is what the platform's names are made of, so
// these code points there are just unpaired surrogates like any other and
// convert to and from their three-byte form: then every wide name
// round-trips, which matters more there than the bytes of invalid narrow
// text, which the platform never hands out.
constexpr bool kWideCarriesBytes = !kWideIsUtf16;
constexpr char32_t kEscapeBase = 0xDC00;
constexpr char32_t kEscapeFirst = 0xDC80;
constexpr char32_t kEscapeLast = 0xDCFF;

void putWide(std::wstring& out, char32_t cp) {
  if (kWideIsUtf16 && cp > 0xFFFF) {
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(cp));
  }
}

void putUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Copies the run of ASCII characters `text` begins with onto `out` and
// returns its length. Names are nearly always ASCII throughout, and the
// sweep converts hundreds of thousands of them: such a run is copied in one
// go.
template <typename To, typename From>
std::size_t appendAsciiPrefix(std::basic_string<To>& out, std::basic_string_view<From> text) {
  std::size_t n = 0;
  while (n < text.size() && static_cast<std::make_unsigned_t<From>>(text[n]) < 0x80) ++n;
  const std::size_t start = out.size();
  out.resize(start + n);
  for (std::size_t i = 0; i < n; ++i) out[start + i] = static_cast<To>(text[i]);
  out.reserve(out.size() + text.size() - n);
  return n;
}

}  // namespace

std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (byte(k) & 0x3Fu);
  }
  if (cp < minimum || cp > 0x10FFFF) return 0;
  if (kWideCarriesBytes && cp >= kEscapeFirst && cp <= kEscapeLast) return 0;
  return length;
}

void appendNarrow(std::string& out, std::wstring_view wide) {
  for (std::size_t i = appendAsciiPrefix(out, wide); i < wide.size(); ++i) {
    auto cp = static_cast<char32_t>(wide[i]);
    if (kWideIsUtf16) cp &= 0xFFFF;
    if (kWideIsUtf16 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      const auto low = static_cast<char32_t>(wide[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        putUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (kWideCarriesBytes && cp >= kEscapeFirst && cp <= kEscapeLast) {
      out.push_back(static_cast<char>(cp - kEscapeBase));
    } else if (cp > 0x10FFFF) {
      // Not a character at all (only possible with 32-bit wchar_t): keep it
      // visible rather than dropping it.
      putUtf8(out, 0xFFFD);
    } else {
      putUtf8(out, cp);
    }
  }
}

void appendWide(std::wstring& out, std::string_view narrow) {
  for (std::size_t i = appendAsciiPrefix(out, narrow); i < narrow.size();) {
    const auto lead = static_cast<unsigned char>(narrow[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    char32_t cp = 0;
    if (const std::size_t length = decodeUtf8(narrow, i, cp); length != 0) {
      putWide(out, cp);
      i += length;
    } else {
      out.push_back(static_cast<wchar_t>(kEscapeBase + lead));
      ++i;
    }
  }
}

std::wstring wide(std::string_view narrow) {
  std::wstring out;
  appendWide(out, narrow);
  return out;
}

std::string narrow(std::wstring_view wide) {
  std::string out;
  appendNarrow(out, wide);
  return out;
}

}  // namespace ovix::platform
