#include <random>

#include <gtest/gtest.h>

#include "core/string.h"
#include "platform/text.h"

namespace ovix::core {

using ovix::core::BasicString;
using ovix::core::escapeControls;
using ovix::core::String;
using ovix::core::WString;

TEST(StringTest, InsertsTextAndNumbersAsDecimal) {
  String s;
  s << "a" << std::string("b") << -42 << static_cast<unsigned short>(65535) << 4294967295U << 7UL;
  EXPECT_EQ(s,
            "ab-42655354294967295"
            "7");
}

TEST(StringTest, SubstrNeverThrowsAndReplaceReplacesEveryOccurrence) {
  const BasicString s("2026-12-11 08:00:00");
  EXPECT_EQ(s.substr(0, 10), "2026-12-11");
  EXPECT_EQ(s.substr(99, 10), "");
  EXPECT_EQ(s.substr(0, 999), s);

  struct Case {
    const char* text;
    const char* what;
    const char* with;
    const char* expected;
  };
  for (const Case& c : {Case{"2026-12-11", "-", "", "20261211"}, Case{"aaa", "a", "aa", "aaaaaa"},
                        Case{"abc", "", "x", "abc"}, Case{"", "-", "", ""}}) {
    BasicString t(c.text);
    t.replace(c.what, c.with);
    EXPECT_EQ(t, c.expected) << c.text;
  }
}

TEST(StringTest, ExplodeSkipsEmptyPiecesWhenAsked) {
  struct Case {
    const char* text;
    bool skip;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", true, {}},
      {"", false, {""}},
      {"7 true", true, {"7", "true"}},
      {"  7   true  more ", true, {"7", "true", "more"}},
      {"7  true", false, {"7", "", "true"}},
      {"7\ttrue", true, {"7\ttrue"}},
  };
  for (const Case& c : cases) {
    std::vector<String> pieces;
    String(c.text).explode(" ", pieces, c.skip);
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.expected)
        << '"' << c.text << '"';
  }
}

TEST(TextConversionTest, KnownTextsConvertBothWays) {
  struct Case {
    std::string narrow;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {"httpd_access.log", L"httpd_access.log"},
      {"caf\xc3\xa9", L"caf\u00e9"},
      {"\xe2\x82\xac", L"\u20ac"},
      {"\xf0\x9f\x93\x9c", L"\U0001F4DC"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"access.log.caf\xc3\xa9.1", L"access.log.caf\u00e9.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WString::from(c.narrow), c.wide) << c.narrow;
    EXPECT_EQ(String::from(c.wide), c.narrow) << c.narrow;
    // Converted onto text already there, which stays as it is.
    std::string narrow = "log/";
    platform::appendNarrow(narrow, c.wide);
    EXPECT_EQ(narrow, "log/" + c.narrow) << c.narrow;
    std::wstring wide = L"log/";
    platform::appendWide(wide, c.narrow);
    EXPECT_EQ(wide, L"log/" + c.wide) << c.narrow;
  }
}

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

TEST(TextConversionTest, InvalidUtf8RoundTripsExactly) {
  if (kWideIsUtf16) GTEST_SKIP() << "names are UTF-16 here; the next test covers them";
  const std::string cases[] = {
      "\xff\xfe.log",      // bytes that never start a sequence
      "\xc3",              // truncated sequence
      "\xc0\xaf",          // overlong encoding of '/'
      "\xed\xa0\x80",      // an encoded surrogate
      "\xed\xb2\x80",      // the encoding of an escape code point itself
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "ok\x80\xc3\xa9\xe2\x82",
  };
  for (const std::string& c : cases) {
    EXPECT_EQ(String::from(WString::from(c)), c) << testing::PrintToString(c);
  }
  // Every byte string round-trips, not only the ones thought of above.
  std::mt19937 random(20261211);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible
  for (int i = 0; i < 20000; ++i) {
    std::string bytes(random() % 12, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 256);
    ASSERT_EQ(String::from(WString::from(bytes)), bytes) << testing::PrintToString(bytes);
  }
}

TEST(TextConversionTest, EveryUtf16NameRoundTripsExactly) {
  if (!kWideIsUtf16) GTEST_SKIP() << "names are bytes here; the test above covers them";
  const std::wstring cases[] = {
      {0xDCC3, 0xDCA9},                // unpaired, yet their low bytes spell "é" in UTF-8
      {0xDCE2, 0xDC82, 0xDCAC, L'.'},  // ... and "€"
      {0xDCED, 0xDCA0, 0xDC80},        // ... and the form of an unpaired U+D800
      {0xD800},                        // a lone high surrogate
      {L'a', 0xDBFF, L'.', L'l'},
      {0xDC00, 0xD800},          // the wrong order is no pair
      {0xD800, 0xD800, 0xDC00},  // a lone one before a pair
      {0xD83D, 0xDCDC},          // a real pair
  };
  for (const std::wstring& c : cases) {
    EXPECT_EQ(WString::from(String::from(c)), c) << testing::PrintToString(String::from(c));
  }
  // Every sequence of 16-bit units round-trips, weighted towards surrogates.
  std::mt19937 random(20261211);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible
  for (int i = 0; i < 20000; ++i) {
    std::wstring units(random() % 8, L'\0');
    for (wchar_t& u : units) {
      u = static_cast<wchar_t>(random() % 2 == 0 ? 0xD800 + random() % 0x800 : random() % 0x10000);
    }
    ASSERT_EQ(WString::from(String::from(units)), units);
  }
}

TEST(TextConversionTest, EscapingKeepsEachNameOnOneLineAndReadableBackExactly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain.log", "plain.log"},
      {"a\nDelete [0] files\n.log", "a\\nDelete [0] files\\n.log"},
      {"tab\there\r", "tab\\there\\r"},
      {"\x1b[31mred.log", "\\x1b[31mred.log"},
      {std::string("nul\0.log", 8), "nul\\x00.log"},
      {"del\x7f", "del\\x7f"},
      // A backslash of a name: "nl\nx.log" must not read as a line end.
      {"nl\\nx.log", "nl\\\\nx.log"},
      {"\\", "\\\\"},
      // Valid UTF-8 stays; invalid bytes are shown one by one.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9c", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9c"},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \\xff"},
      {"\xc3", "\\xc3"},  // a sequence cut short
      {"\xc3(", "\\xc3("},
      {"\xc0\xaf", "\\xc0\\xaf"},                    // the overlong form of '/'
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\x80x", "\\x80x"},                           // a continuation byte alone
      // Valid, but they hide, move or break text: C1 controls, the line and
      // paragraph separators, the bidirectional controls.
      {"\xc2\x85\xc2\x9b\xc2\x80", "\\u0085\\u009b\\u0080"},
      {"\xc2\xa0", "\xc2\xa0"},  // the first character after them stays
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      {"evil\xe2\x80\xaegol.exe", "evil\\u202egol.exe"},
      {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9",
       "\\u061c\\u200e\\u200f\\u202a\\u2066\\u2069"},
      {"\xe2\x80\xa9\xe2\x80\xa7\xe2\x81\xaa", "\\u2029\xe2\x80\xa7\xe2\x81\xaa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeControls(c.text), c.expected) << testing::PrintToString(c.text);
  }
}

TEST(TextConversionTest, PathsKeepTheirSeparators) {
  struct Case {
    std::string path;
    char separator;
    std::string expected;
  };
  const Case cases[] = {
      {"../log/a\\b.log", '/', "../log/a\\\\b.log"},
      {"..\\log\\a.log", '\\', "..\\log\\a.log"},
      {"Z:\\tmp\\x\n.log", '\\', "Z:\\tmp\\x\\n.log"},
      {"../log/\xff.log", '/', "../log/\\xff.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ovix::core::escapePath(c.path, c.separator), c.expected) << c.path;
  }
}

TEST(TextConversionTest, UnpairedSurrogatesOfANameAreShownEscaped) {
  // Where names are UTF-16, an unpaired surrogate is shown by its number;
  // where names are bytes, the bytes that stand for it are not valid UTF-8
  // and are shown one by one.
  const std::wstring name = {L'a', 0xD800, L'b', 0xDCA9, L'.', 0xD83D, 0xDCDC};
  const std::string narrow = String::from(name);
  // (With 32-bit wide text the last two units are no pair either.)
  const std::string shown = kWideIsUtf16 ? "a\\ud800b\\udca9.\xf0\x9f\x93\x9c"
                                         : "a\\xed\\xa0\\x80b\\xa9.\\xed\\xa0\\xbd\\xdc";
  EXPECT_EQ(escapeControls(narrow), shown);
}

}  // namespace ovix::core
