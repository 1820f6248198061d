#include "core/string.h"

#include <charconv>

#include "platform/text.h"

namespace ovix::core {

namespace {

template <typename T>
void appendDecimal(std::string& out, T value) {
  char buffer[24];
  // to_chars writes digits only, with no locale or terminator, so `end` marks exactly what is
  // appended.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 24 characters hold any 64-bit value
  out.append(buffer, end);
}

}  // namespace

BasicString BasicString::substr(std::size_t pos, std::size_t count) const {
  // A position past the end gives an empty string where std::string::substr would throw
  // out_of_range.
  if (pos > size()) return {};
  return BasicString(std::string::substr(pos, count));
}

void BasicString::replace(const std::string& what, const std::string& with) {
  // An empty pattern would match at every position and never advance, so it replaces nothing.
  if (what.empty()) return;
  std::string result;
  std::size_t from = 0;
  // Searching resumes after each match, so replaced text is not searched again: "aaa" with
  // "aa"→"b" gives "ba".
  for (std::size_t at = find(what); at != npos; at = find(what, from)) {
    result.append(*this, from, at - from).append(with);
    from = at + what.size();
  }
  // `from` stays 0 only when nothing matched, since each match moves it forward by the pattern's
  // length; the string is then left untouched.
  if (from == 0) return;
  result.append(*this, from, npos);
  assign(std::move(result));
}

String& String::operator<<(const char* text) {
  // A null pointer appends nothing.
  if (text != nullptr) append(text);
  return *this;
}
String& String::operator<<(const std::string& text) {
  append(text);
  return *this;
}
String& String::operator<<(int value) {
  appendDecimal(*this, value);
  return *this;
}
String& String::operator<<(unsigned short value) {
  appendDecimal(*this, value);
  return *this;
}
String& String::operator<<(unsigned int value) {
  appendDecimal(*this, value);
  return *this;
}
String& String::operator<<(unsigned long value) {
  appendDecimal(*this, value);
  return *this;
}

void String::explode(const std::string& delimiter, std::vector<String>& pieces,
                     bool skipEmpty) const {
  const auto add = [&](std::size_t from, std::size_t to) {
    // With skipEmpty, empty pieces are dropped: "a,,b" split on "," gives "a","b", otherwise
    // "a","","b".
    if (to > from || !skipEmpty) pieces.emplace_back(std::string(*this, from, to - from));
  };
  // An empty delimiter gives the whole string as one piece, or none when it is empty and skipEmpty
  // is set.
  if (delimiter.empty()) {
    add(0, size());
    return;
  }
  std::size_t from = 0;
  for (std::size_t at = find(delimiter); at != npos; at = find(delimiter, from)) {
    add(from, at);
    from = at + delimiter.size();
  }
  add(from, size());
}

WString String::toWideStr() const { return WString::from(*this); }

// Wide-to-narrow conversion is the platform's.
String String::from(const std::wstring& wide) { return platform::narrow(wide); }

WString& WString::operator<<(const wchar_t* text) {
  if (text != nullptr) append(text);
  return *this;
}
WString& WString::operator<<(const std::wstring& text) {
  append(text);
  return *this;
}

String WString::toStr() const { return String::from(*this); }

WString WString::from(const std::string& narrow) { return platform::wide(narrow); }

namespace {

// Characters shown as a backslash, "u" and four hex digits although they
// are valid: the C1 controls, the line and paragraph separators and the
// bidirectional controls, which move or hide text on a terminal or in an
// editor.
constexpr bool shownAsCodePoint(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0x061C ||
         cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

constexpr bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Escapes `text` onto `out`; a `separator` backslash is left as it is.
void escapeOnto(std::string& out, std::string_view text, char separator) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto hexByte = [&](unsigned byte) {
    out.append("\\x");
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  };
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up start UTF-8 sequences and are decoded as a whole.
    if (byte >= 0x80) {
      char32_t cp = 0;
      const std::size_t length = platform::decodeUtf8(text, i, cp);
      // A surrogate is no character of UTF-8; where wide text is UTF-16 its
      // three-byte form stands for an unpaired surrogate of a name.
      if (length == 0 || (isSurrogate(cp) && !platform::kWideIsUtf16)) {
        hexByte(byte);
        ++i;
      } else if (isSurrogate(cp) || shownAsCodePoint(cp)) {
        out.append("\\u");
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xFu]);
        i += length;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    ++i;
    // With separator '\0', every backslash is doubled; with '\\' as separator, "C:\logs" is kept
    // as it is.
    if (c == '\\' && c != separator) {
      out.append("\\\\");
    } else if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else {
      // The remaining controls, DEL included, show as "\x" and two hex digits, such as "\x7f".
      hexByte(byte);
    }
  }
}

}  // namespace

String escapeControls(const std::string& text) {
  String out;
  escapeOnto(out, text, '\0');
  return out;
}

String escapePath(const std::string& path, char separator) {
  String out;
  escapeOnto(out, path, separator);
  return out;
}

// Escapes onto the caller's string in place, doubling every backslash.
void appendEscaped(std::string& out, std::string_view text) { escapeOnto(out, text, '\0'); }

}  // namespace ovix::core
