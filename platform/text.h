// Narrow and wide text, and the lossless conversion between them that
// every path and name goes through.
//
// Narrow text is UTF-8 (bytes as the file system gives them); wide text is
// UTF-32 where wchar_t has 32 bits and UTF-16 where it has 16. These
// functions do no I/O, so they can be tested on their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovix::platform {

// Whether wide text is UTF-16 here (as the platform's names are where
// wchar_t has 16 bits).
inline constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

// Appends `narrow` as wide text. Invalid UTF-8 bytes become
// U+DC80..U+DCFF; where wide text has 32 bits, appendNarrow gives back
// exactly the same bytes, so every name the platform gives as bytes
// converts back exactly. The three-byte form of a surrogate becomes that
// surrogate (except, with 32-bit wide text, U+DC80..U+DCFF, whose form is
// invalid there).
void appendWide(std::wstring& out, std::string_view narrow);

// Appends `wide` as UTF-8. With 32-bit wide text, U+DC80..U+DCFF become the
// single bytes they stand for. Other unpaired surrogates (all of them where
// wide text is UTF-16) are written in the three-byte form, so that every
// wide text the platform can give, a UTF-16 name with unpaired surrogates
// included, converts back exactly.
void appendNarrow(std::string& out, std::wstring_view wide);

// The same conversions into a new text.
std::wstring wide(std::string_view narrow);
std::string narrow(std::wstring_view wide);

// Decodes the UTF-8 sequence at text[at] (which must lie within `text`)
// into `cp`. Returns its length, or 0 when the bytes there do not form a
// well-formed sequence, or form one of the surrogates that stand for
// single bytes where wide text carries bytes (which would not convert
// back).
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& cp);

}  // namespace ovix::platform
