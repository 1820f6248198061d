// Narrow and wide text of the foundation layer.
//
// String is narrow text in UTF-8 (bytes as the file system gives them);
// WString is wide text (UTF-32 where wchar_t has 32 bits, UTF-16 where it
// has 16). Both are standard strings, so everything std::string and
// std::wstring offer works on them; the additions are the chained `<<`
// insertion, splitting, and lossless conversion between the two (the
// platform's, platform/text.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::core {

class WString;

// The common base of String: a std::string with a non-throwing substr and
// an in-place replace-all.
class BasicString : public std::string {
 public:
  using std::string::string;
  BasicString() = default;
  BasicString(const std::string& s) : std::string(s) {}  // NOLINT(google-explicit-constructor)
  // NOLINTNEXTLINE(google-explicit-constructor)
  BasicString(std::string&& s) : std::string(std::move(s)) {}

  // Up to `count` characters from `pos`; empty when `pos` lies past the end
  // (never throws, unlike std::string::substr).
  [[nodiscard]] BasicString substr(std::size_t pos, std::size_t count = npos) const;

  // Replaces every occurrence of `what` by `with`, left to right, without
  // rescanning replaced text. An empty `what` changes nothing.
  void replace(const std::string& what, const std::string& with);
};

class String : public BasicString {
 public:
  using BasicString::BasicString;
  String() = default;
  String(const BasicString& s) : BasicString(s) {}  // NOLINT(google-explicit-constructor)
  String(const std::string& s) : BasicString(s) {}  // NOLINT(google-explicit-constructor)

  // Appends text or a number as decimal text; returns *this for chaining.
  String& operator<<(const char* text);
  String& operator<<(const std::string& text);
  String& operator<<(int value);
  String& operator<<(unsigned short value);
  String& operator<<(unsigned int value);
  String& operator<<(unsigned long value);

  // Splits at every occurrence of `delimiter` and appends the pieces, in
  // order, to `pieces`. With `skipEmpty` true, empty pieces (from an empty
  // text, or delimiters at the ends or side by side) are left out, so an
  // empty text yields no piece. An empty delimiter yields the whole text.
  void explode(const std::string& delimiter, std::vector<String>& pieces, bool skipEmpty) const;

  // The text as wide text, and wide text as a String: the platform's
  // lossless conversion (platform::wide, platform::narrow), under which
  // every name the platform gives converts back exactly.
  [[nodiscard]] WString toWideStr() const;
  static String from(const std::wstring& wide);
};

class WString : public std::wstring {
 public:
  using std::wstring::wstring;
  WString() = default;
  WString(const std::wstring& s) : std::wstring(s) {}        // NOLINT(google-explicit-constructor)
  WString(std::wstring&& s) : std::wstring(std::move(s)) {}  // NOLINT(google-explicit-constructor)

  WString& operator<<(const wchar_t* text);
  WString& operator<<(const std::wstring& text);

  [[nodiscard]] String toStr() const;
  static WString from(const std::string& narrow);
};

// The text as the report shows a name, so that every report is valid UTF-8,
// each entry stays on its one line and no two names read alike (the text
// can always be read back exactly):
//   - a backslash as \\ (two backslashes);
//   - control characters (below 0x20, and 0x7F) as \n, \r, \t or \xHH;
//   - each byte that is not part of valid UTF-8 as \xHH;
//   - the C1 controls (U+0080..U+009F), the line and paragraph separators
//     (U+2028, U+2029) and the bidirectional controls (U+061C, U+200E,
//     U+200F, U+202A..U+202E, U+2066..U+2069) as \uXXXX;
//   - where wide text is UTF-16, the three-byte form of each unpaired
//     surrogate of a name as \udXXX.
// Everything else is left as it is. Hex digits are lower case.
String escapeControls(const std::string& text);

// A path escaped as escapeControls escapes a name, except that every
// `separator` character is left as it is: a report shows "..\log\a.log" on
// Windows, while a backslash inside a Linux name still reads as \\.
String escapePath(const std::string& path, char separator);

// The same escaping, appended to a text that the caller keeps, so that a
// loop over many names reuses one buffer instead of making a new text for
// each (platform/text.h has the conversions in this form).
void appendEscaped(std::string& out, std::string_view text);

}  // namespace ovix::core
