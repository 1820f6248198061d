// The gzip engine on data in memory: what it writes is read back by the
// deflate library's own gzip decoder, byte for byte.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress/codec.h"
#include "compress/compress.h"
#include "compress/gzip.h"
#include "core/string.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/filetime.h"
#include "unit/gzip_reference.h"
#include "unit/log_lines.h"

namespace ovix::compress {

using compress::ErrorCode;

namespace {

// Each chunk of this size becomes one gzip member, so test lengths are built around it to land on
// and just past member boundaries.
constexpr std::size_t kChunk = compress::kChunkSize;

// A source over text in memory that gives it in pieces of `step` bytes.
compress::Source sourceOf(const std::string& text, std::size_t step = 100'000) {
  // The lambda holds a reference to text, which must outlive the source, and its own position at;
  // each call copies at most step bytes and, once the text is used up, gives got = 0, the only end
  // of input this source signals.
  return [&text, step, at = std::size_t{0}](std::span<char> buffer, std::size_t& got) mutable {
    got = std::min({buffer.size(), text.size() - at, step});
    std::memcpy(buffer.data(), text.data() + at, got);
    at += got;
    return compress::Status();
  };
}

// Appends every piece to out and never fails, so any error seen comes from the engine.
compress::Sink sinkInto(std::string& out) {
  return [&out](std::span<const char> bytes) {
    out.append(bytes.data(), bytes.size());
    return compress::Status();
  };
}

std::uint32_t crcOf(std::string_view text) { return compress::crc32(0, text); }

// Uses EXPECT rather than ASSERT because gtest's fatal assertions work only in functions returning
// void; on failure whatever was written is still returned.
std::string compressed(const std::string& input, const compress::Origin& origin, unsigned threads,
                       compress::Tally& tally) {
  std::string out;
  compress::Settings settings;
  settings.threads = threads;
  EXPECT_TRUE(compress::compress(sourceOf(input), sinkInto(out), origin, settings, tally).ok());
  return out;
}

// Built on first use and kept, so the 50 MB text is made once for every test that reads it.
const std::string& largeLog() {
  static const std::string text = testing_logs::LogLines(7).take(50'000'000);
  return text;
}

}  // namespace

TEST(CompressTest, RoundTripsByteForByteInOneMemberPerChunk) {
  struct Case {
    const char* what;
    std::string input;
  };
  testing_logs::LogLines lines(1);
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"exactly one chunk", lines.take(kChunk)},
      {"one byte more than a chunk", lines.take(kChunk + 1)},
      {"several chunks and a part", lines.take(3 * kChunk + 4321)},
      {"binary bytes", std::string("\0\xff\x1f\x8b\x08\0\0\0", 8) + lines.take(5000)},
      {"50 MB of log lines", largeLog()},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1U, 2U}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      compress::Tally tally;
      const std::string gz = compressed(c.input, {"a.log", 1}, threads, tally);
      std::string back;
      std::size_t members = 0;
      ASSERT_TRUE(reference::gunzip(gz, back, members));
      EXPECT_TRUE(back == c.input);
      // Members are ceil(size / kChunk) with a floor of one, since empty input still yields one
      // member: kChunk gives 1, kChunk + 1 gives 2, 3 * kChunk + 4321 gives 4.
      EXPECT_EQ(members, std::max<std::size_t>(1, (c.input.size() + kChunk - 1) / kChunk));
      EXPECT_EQ(tally.inputSize, c.input.size());
      EXPECT_EQ(tally.inputCrc, crcOf(c.input));
      // Both sizes and CRCs in the tally must describe exactly the bytes read and the bytes handed
      // to the sink.
      EXPECT_EQ(tally.outputSize, gz.size());
      EXPECT_EQ(tally.outputCrc, crcOf(gz));
      // Our own decoder, which checks a .gz found in place, reads it too.
      std::string ours;
      EXPECT_TRUE(compress::decompress(sourceOf(gz), sinkInto(ours)).ok());
      EXPECT_TRUE(ours == c.input);
    }
  }
}

// The same input with 1, 2, 3 and 8 threads must give identical bytes; the shared tally is
// overwritten each time and not checked.
TEST(CompressTest, TheBytesDoNotDependOnTheNumberOfThreads) {
  compress::Tally tally;
  const std::string one = compressed(largeLog(), {"a.log", 1}, 1, tally);
  for (const unsigned threads : {2U, 3U, 8U}) {
    EXPECT_TRUE(compressed(largeLog(), {"a.log", 1}, threads, tally) == one) << threads;
  }
}

TEST(CompressTest, OnlyTheFirstHeaderNamesTheOriginal) {
  struct Case {
    compress::Origin origin;
    std::string name;  // as the header holds it
  };
  const Case cases[] = {
      {{"httpd_access_20261210.log", 1'765'411'200}, "httpd_access_20261210.log"},
      {{"\xc3\xbcml\xc3\xa4ut.log", 0xffffffff}, "\xc3\xbcml\xc3\xa4ut.log"},  // UTF-8 as it is
      {{"", 0}, ""},  // no name: no name field
      {{std::string("cut\0here.log", 12), 5}, "cut"},
  };
  const std::string input = testing_logs::LogLines(3).take(2 * kChunk + 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compress::Tally tally;
    const std::string gz = compressed(input, c.origin, 2, tally);
    const auto byte = [&gz](std::size_t i) {
      return std::uint32_t{static_cast<unsigned char>(gz[i])};
    };
    const auto u32 = [&byte](std::size_t i) {
      return byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24;
    };
    // The gzip header is read by hand: bytes 0 and 1 are the magic, byte 2 the method (8,
    // deflate), byte 3 the flags, where 0x08 means a NUL-terminated name follows the ten fixed
    // bytes, bytes 4 to 7 the time little-endian, byte 9 the OS code. A name is kept only up to
    // its first NUL, so the row with an embedded NUL stores "cut".
    ASSERT_GT(gz.size(), 20U);
    EXPECT_EQ(byte(0), 0x1fU);
    EXPECT_EQ(byte(1), 0x8bU);
    EXPECT_EQ(byte(2), 8U);
    EXPECT_EQ(byte(3), c.name.empty() ? 0U : 0x08U);
    EXPECT_EQ(u32(4), c.origin.mtime);
    EXPECT_EQ(byte(9), compress::gzipOsCode());
    if (!c.name.empty()) {
      // gz.c_str() + 10 reads the stored name up to its terminating NUL, just after the fixed
      // header.
      EXPECT_EQ(std::string(gz.c_str() + 10), c.name);
    }
    // The members after the first: no flags, no time. Members are made
    // independently, so the first is what the first chunk alone becomes.
    const std::size_t firstLength = compressed(input.substr(0, kChunk), c.origin, 1, tally).size();
    ASSERT_LT(firstLength + 10, gz.size());
    EXPECT_EQ(byte(firstLength + 3), 0U);
    EXPECT_EQ(u32(firstLength + 4), 0U);
  }
}

TEST(CompressTest, HeaderTimeIsUnixSecondsOrNothing) {
  // gzipTime drops fractions of a second and maps any time that does not fit in 32 unsigned bits
  // of Unix seconds, negative ones included, to 0.
  const auto at = [](std::int64_t unixSeconds, std::int64_t nanoseconds = 0) {
    return platform::fileTimeFromUnix(unixSeconds, nanoseconds);
  };
  struct Case {
    platform::FILETIME lastWrite;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {at(1'765'411'200, 999'999'999), 1'765'411'200},  // fractions dropped
      {at(1), 1},
      {at(0), 0},
      {at(-1), 0},
      {at(0xffffffff), 0xffffffff},
      {at(0x100000000), 0},
      {platform::FILETIME{}, 0},  // 1601
      {platform::fromTicks(~std::uint64_t{0}), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compress::gzipTime(c.lastWrite), c.expected) << platform::toTicks(c.lastWrite);
  }
}

TEST(CompressTest, CrcOfPiecesCombinesToTheCrcOfTheWhole) {
  const std::string text = testing_logs::LogLines(5).take(300'000);
  for (const std::size_t split :
       {std::size_t{0}, std::size_t{1}, std::size_t{4096}, text.size() - 1, text.size()}) {
    const std::string_view a = std::string_view(text).substr(0, split);
    const std::string_view b = std::string_view(text).substr(split);
    // crc32Combine(crcA, crcB, lengthB) must equal the CRC of A followed by B; splits at 0 and at
    // the full size make one piece empty.
    EXPECT_EQ(compress::crc32Combine(crcOf(a), crcOf(b), b.size()), crcOf(text)) << split;
  }
  // Lengths beyond what memory holds: combining is associative, so grouping
  // three pieces either way must agree.
  for (const std::uint64_t length :
       {std::uint64_t{1} << 31, std::uint64_t{5'000'000'000}, ~std::uint64_t{0} >> 3}) {
    const std::uint32_t a = 0x12345678;
    const std::uint32_t b = 0x9abcdef0;
    const std::uint32_t c = 0x0badf00d;
    // The left side joins a and b, then c; the right joins b and c first, a piece of 2 * length
    // bytes. ~0 >> 3 keeps 2 * length within 64 bits, and 5'000'000'000 exceeds 32 bits.
    EXPECT_EQ(compress::crc32Combine(compress::crc32Combine(a, b, length), c, length),
              compress::crc32Combine(a, compress::crc32Combine(b, c, length), 2 * length))
        << length;
  }
}

TEST(CompressTest, TheDecoderRefusesAnythingButCompleteValidMembers) {
  const std::string input = testing_logs::LogLines(9).take(kChunk + 5000);
  compress::Tally tally;
  const std::string gz = compressed(input, {"a.log", 1}, 1, tally);
  // The eight-byte trailer is a CRC-32 then the length, so last - 5 falls in the CRC and last - 1
  // in the length.
  const std::size_t last = gz.size() - 1;
  struct Case {
    const char* what;
    std::string data;
  };
  const auto changed = [&gz](std::size_t at, unsigned char mask) {
    std::string copy = gz;
    copy[at] = static_cast<char>(copy[at] ^ mask);
    return copy;
  };
  // Flag bit 0x20 is reserved in gzip, 0x10 announces a comment the stream lacks, and method 8 XOR
  // 0x0f is 7, not deflate.
  const Case cases[] = {
      {"empty", ""},
      {"the magic bytes alone", gz.substr(0, 2)},
      {"cut in the first header", gz.substr(0, 12)},
      {"cut in a stream", gz.substr(0, gz.size() / 2)},
      {"cut in the last trailer", gz.substr(0, last)},
      {"a bit flipped in a stream", changed(gz.size() / 3, 0x10)},
      {"a bit flipped in a CRC", changed(last - 5, 0x10)},
      {"a bit flipped in a length", changed(last - 1, 0x01)},
      {"a reserved flag set", changed(3, 0x20)},
      {"a comment flag with no comment", changed(3, 0x10)},
      {"not deflate", changed(2, 0x0f)},
      {"other bytes after the last member", gz + "garbage"},
      {"a zero byte after the last member", gz + std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(compress::decompress(sourceOf(c.data), sinkInto(out)).code(),
              platform::dataErrorCode())
        << c.what;
  }
  // A member that gives more than the decoder takes is refused, not read whole.
  std::string out;
  // The third argument caps what a member may give; at kChunk / 2 the first member, holding a
  // whole chunk, exceeds it.
  EXPECT_EQ(compress::decompress(sourceOf(gz), sinkInto(out), kChunk / 2).code(),
            platform::dataErrorCode());
}

TEST(CompressTest, TheDecoderReadsGzipFromElsewhere) {
  const std::string input = testing_logs::LogLines(11).take(200'000);
  // A member with every optional header field: extra data, name, comment
  // and the header's own checksum.
  compress::Tally tally;
  // Made with no name and time 0, its header is only the ten fixed bytes, which substr(10) drops,
  // keeping the deflate data, trailers and any later members.
  const std::string plain = compressed(input, {"", 0}, 1, tally);
  // Flag byte 0x1e sets the extra, name, comment and header-CRC bits; the extra field is a
  // two-byte little-endian length, here 4, then those bytes.
  std::string header("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);
  header += std::string("\x04\0ab\0\0", 6) + "name.log" + '\0' + "a comment" + '\0';
  // The header CRC is the low 16 bits of the CRC-32 of every header byte before it, stored
  // little-endian.
  const std::uint32_t headerCrc = crcOf(header);
  header += static_cast<char>(headerCrc & 0xff);
  header += static_cast<char>((headerCrc >> 8) & 0xff);
  const std::string rich = header + plain.substr(10);
  std::string corrupt = rich;
  // Flips the lowest bit of the stored header CRC's second byte, so only the header check can
  // fail.
  corrupt[header.size() - 1] = static_cast<char>(corrupt[header.size() - 1] ^ 1);
  struct Case {
    const char* what;
    std::string gz;
    bool valid;
  };
  const Case cases[] = {
      {"made by the library", reference::gzip(input), true},
      {"every optional field", rich, true},
      {"two files joined", reference::gzip(input) + rich, true},
      {"a wrong header checksum", corrupt, false},
  };
  for (const Case& c : cases) {
    std::string out;
    const ErrorCode error = compress::decompress(sourceOf(c.gz), sinkInto(out)).code();
    EXPECT_EQ(error, c.valid ? 0U : platform::dataErrorCode()) << c.what;
    if (c.valid) {
      // The joined case decodes as the input twice, each member read in turn.
      EXPECT_TRUE(out == input || out == input + input) << c.what;
    }
  }
}

// compareWithOriginal decompresses the copy and compares it with the original source; a change in
// the second chunk, one byte more or less, or an empty original must all give a data error.
TEST(CompressTest, ComparingWithTheOriginalFindsEveryDifference) {
  const std::string input = testing_logs::LogLines(13).take(2 * kChunk + 77);
  compress::Tally tally;
  const std::string gz = compressed(input, {"a.log", 1}, 2, tally);
  std::string changed = input;
  changed[kChunk + 5] = '#';
  struct Case {
    const char* what;
    std::string original;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"the same bytes", input, 0},
      {"one byte changed", changed, platform::dataErrorCode()},
      {"one byte more", input + "\n", platform::dataErrorCode()},
      {"one byte less", input.substr(0, input.size() - 1), platform::dataErrorCode()},
      {"empty", "", platform::dataErrorCode()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compress::compareWithOriginal(sourceOf(gz), sourceOf(c.original)).code(), c.expected)
        << c.what;
  }
}

// Each failure must reach the caller with its own code and operation name, for one and two
// threads, whether it comes at the first write or read or later.
TEST(CompressTest, AFailingSourceOrSinkEndsTheWorkWithItsError) {
  const std::string input = testing_logs::LogLines(17).take(6 * kChunk);
  constexpr ErrorCode kSinkFull = 28;
  constexpr ErrorCode kReadFailed = 5;
  struct Case {
    const char* what;
    std::size_t sinkRoom;  // bytes the sink takes before it fails
    std::size_t readable;  // bytes the source gives before it fails
    ErrorCode expected;
  };
  const Case cases[] = {
      {"sink full at once", 0, input.size(), kSinkFull},
      {"sink full after the first member", 1, input.size(), kSinkFull},
      {"sink full later", input.size() / 20, input.size(), kSinkFull},
      {"source fails at once", input.size(), 0, kReadFailed},
      {"source fails later", input.size(), 3 * kChunk + 10, kReadFailed},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1U, 2U}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      std::size_t taken = 0;
      const compress::Sink sink = [&](std::span<const char> bytes) {
        // Fails once taken reaches sinkRoom: room 0 fails the first write, room 1 lets exactly one
        // write of any size through.
        if (taken >= c.sinkRoom) return compress::Status(kSinkFull, "write");
        taken += bytes.size();
        return compress::Status();
      };
      std::size_t given = 0;
      const compress::Source source = [&](std::span<char> buffer, std::size_t& got) {
        // Only a source with less than the whole input fails; the others give got = 0 at the end
        // instead.
        if (given >= c.readable && c.readable < input.size()) {
          return compress::Status(kReadFailed, "read");
        }
        got = std::min(buffer.size(), c.readable - given);
        std::memcpy(buffer.data(), input.data() + given, got);
        given += got;
        return compress::Status();
      };
      compress::Settings settings;
      settings.threads = threads;
      compress::Tally tally;
      const compress::Status status =
          compress::compress(source, sink, {"a.log", 1}, settings, tally);
      EXPECT_EQ(status.code(), c.expected);
      EXPECT_STREQ(status.operation(), c.expected == kSinkFull ? "write" : "read");
    }
  }
}

// Goes through real files: compress one DataFile into a new one, flush, check the written copy,
// close, then read it back with the reference decoder.
TEST(CompressTest, AFileCompressesIntoANewFileThatReadsBackAsWritten) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("compress_test_" + std::to_string(std::random_device()()));
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  // Removes the directory when the test returns, also after a failed ASSERT leaves the function
  // early.
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } const cleanup{dir};
  const auto wide = [](const std::filesystem::path& p) {
    return ovix::core::WString::from(p.string());
  };
  const std::string input = testing_logs::LogLines(19).take(3 * kChunk + 5);
  std::ofstream(dir / "a.log", std::ios::binary) << input;

  auto [original, opened] = platform::DataFile::openToRead(wide(dir / "a.log"));
  ASSERT_TRUE(opened.ok()) << opened.toString();
  platform::FileStatus status;
  ASSERT_TRUE(original.status(status).ok());
  EXPECT_EQ(status.size, input.size());
  auto [copy, created] = platform::DataFile::createNew(wide(dir / "a.log.gz"));
  ASSERT_TRUE(created.ok()) << created.toString();
  compress::Tally tally;
  ASSERT_TRUE(compress::compress(compress::readFrom(original), compress::writeTo(copy),
                                 {"a.log", compress::gzipTime(status.lastWrite)}, {}, tally)
                  .ok());
  EXPECT_EQ(tally.inputSize, input.size());
  // The order is flush, checkWritten, close, as the file engine tests also keep it.
  ASSERT_TRUE(copy.flush().ok());
  EXPECT_TRUE(compress::checkWritten(copy, tally).ok());
  EXPECT_TRUE(copy.close().ok());
  EXPECT_TRUE(original.close().ok());

  std::ifstream in(dir / "a.log.gz", std::ios::binary);
  const std::string gz((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::string back;
  std::size_t members = 0;
  ASSERT_TRUE(reference::gunzip(gz, back, members));
  EXPECT_TRUE(back == input);
  // 3 * kChunk + 5 bytes make four members.
  EXPECT_EQ(members, 4U);
  // Read with a limit, the file gives no more than that.
  platform::Result<platform::DataFile> reopened =
      platform::DataFile::openToRead(wide(dir / "a.log"));
  ASSERT_TRUE(reopened.status.ok()) << reopened.status.toString();
  // The first handle was closed above; move-assignment puts the new one in its place.
  original = std::move(reopened.value);
  std::string head;
  // readFrom's second argument stops the read at kChunk + 1 bytes, so the tally covers just that
  // prefix.
  ASSERT_TRUE(compress::compress(compress::readFrom(original, kChunk + 1), sinkInto(head),
                                 {"a.log", 0}, {}, tally)
                  .ok());
  EXPECT_EQ(tally.inputSize, kChunk + 1);
  EXPECT_EQ(tally.inputCrc, crcOf(std::string_view(input).substr(0, kChunk + 1)));
  EXPECT_TRUE(original.close().ok());
  // A name already taken is never written over.
  const auto [again, taken] = platform::DataFile::createNew(wide(dir / "a.log.gz"));
  EXPECT_FALSE(again.isOpen());
  EXPECT_TRUE(platform::isAlreadyExists(taken.code())) << taken.toString();
}

}  // namespace ovix::compress
