/*
 * Writes and checks gzip data one member at a time. encodeMember frames a codec's compressed
 * stream with a gzip header (optional name, time, OS byte) and a trailer holding the caller's CRC
 * and the input length. decodeMember parses one member's header, decodes the body in memory and
 * checks the trailer against what it produced. decompress moves a fixed window through a stream
 * and hands each decoded member to a sink until the source runs dry. compareWithOriginal runs
 * decompress with a sink that compares the output with the original, and crc32Combine joins the
 * CRCs of separately compressed pieces.
 */
#include "compress/gzip.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "platform/errors.h"
#include "platform/files.h"

namespace ovix::compress {

namespace {

// The fixed part of a header, and the trailer.
constexpr std::size_t kHeaderSize = 10;
// The trailer is the CRC-32, then the input size, each four bytes.
constexpr std::size_t kTrailerSize = 8;

// The bytes every member starts with: the two identification bytes and the
// compression method deflate.
constexpr unsigned char kId1 = 0x1f;
constexpr unsigned char kId2 = 0x8b;
constexpr unsigned char kDeflate = 8;

// Header flags.
constexpr unsigned kHeaderCrc = 0x02;
constexpr unsigned kExtra = 0x04;
constexpr unsigned kName = 0x08;
constexpr unsigned kComment = 0x10;
constexpr unsigned kReserved = 0xe0;

// Extra flags: the slowest, smallest compression, or the fastest.
constexpr unsigned char kSmallest = 2;
constexpr unsigned char kFastest = 4;

// Room a decoder keeps for a member's header with its optional fields; a
// longer header counts as not decodable.
constexpr std::size_t kHeaderAllowance = std::size_t{128} << 10;

// Stores little-endian, low byte first, as gzip fields are laid out.
void put32(char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t get32(const char* in) {
  std::uint32_t value = 0;
  // Reads from the last byte down, so bytes 01 02 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

std::uint16_t get16(const char* in) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(in[0]) |
                                    (static_cast<unsigned char>(in[1]) << 8));
}

// The name as the header holds it: up to a null character, which ends it.
std::string_view headerName(const Origin* origin) {
  // A null origin gives an empty name, so encodeMember writes no name field and leaves the name
  // flag clear.
  if (origin == nullptr) return {};
  const std::string_view name = origin->name;
  // Cutting at the first null keeps the header's zero-terminated field intact, so "a\0b" is stored
  // as "a".
  return name.substr(0, name.find('\0'));
}

// Polynomial arithmetic modulo the CRC-32 polynomial, in the bit order of
// the CRC: bit 31 stands for x^0 and bit 0 for x^31.
constexpr std::uint32_t kPolynomial = 0xedb88320;

// For each bit of `a`, from x^0 (bit 31) upward, adds the current `b` when the bit is set. It then
// multiplies `b` by x: shifting right raises every power, and a term pushed past x^31 is reduced
// by XOR with the polynomial.
constexpr std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1U << 31; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial, for every k a 64-bit length in bits needs.
constexpr std::array<std::uint32_t, 67> kPowersOfX = [] {
  std::array<std::uint32_t, 67> powers{};
  // Each entry squares the one before it, so powers[k] is x^(2^k).
  powers[0] = 1U << 30;  // x^1
  for (std::size_t k = 1; k < powers.size(); ++k) {
    powers[k] = multiplyModP(powers[k - 1], powers[k - 1]);
  }
  return powers;
}();

// x^(8 * bytes) modulo the polynomial: what appending `bytes` zero bytes does
// to a CRC register.
std::uint32_t shiftByBytes(std::uint64_t bytes) {
  // Starts from x^0. For each set bit i of `bytes` it multiplies by x^(8*2^i) = x^(2^(i+3)), hence
  // k starts at 3. With bytes = 5 it takes x^8 and x^32, giving x^40. The largest 64-bit count
  // reaches k = 66, the table's last entry.
  std::uint32_t power = 1U << 31;  // x^0
  for (std::size_t k = 3; bytes != 0; bytes >>= 1, ++k) {
    if ((bytes & 1) != 0) power = multiplyModP(kPowersOfX[k], power);
  }
  return power;
}

// How a stream that is not gzip, or not the original, fails.
Status notDecodable() { return {platform::dataErrorCode(), "decode"}; }
Status notTheOriginal() { return {platform::dataErrorCode(), "compare"}; }

}  // namespace

std::uint8_t gzipOsCode() {
  constexpr std::uint8_t kUnix = 3;
  constexpr std::uint8_t kNtfs = 11;
  // The header's OS byte is the NTFS code where the path separator is a backslash, and the Unix
  // code elsewhere.
  return platform::pathSeparator() == L'\\' ? kNtfs : kUnix;
}

// Calls the source until the buffer is full or a call yields zero bytes, which marks the end. A
// short `got` therefore means the source ended. On an error, `got` keeps the bytes read before it.
Status readFull(const Source& source, std::span<char> buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    std::size_t part = 0;
    if (Status status = source(buffer.subspan(got), part); !status.ok()) return status;
    if (part == 0) break;
    got += part;
  }
  return {};
}

std::uint32_t gzipTime(const platform::FILETIME& lastWrite) {
  const auto seconds =
      static_cast<std::int64_t>(platform::toTicks(lastWrite) / platform::kTicksPerSecond);
  const std::int64_t unix = seconds - platform::kEpochDeltaSeconds;
  // Times before the Unix epoch or beyond 32 bits become 0, which gzip reads as no time stamp.
  if (unix < 0 || unix > std::int64_t{0xffffffff}) return 0;
  return static_cast<std::uint32_t>(unix);
}

std::uint32_t crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
  // The first CRC is advanced over `secondLength` zero bytes and XORed with the second. With a
  // length of 0 the shift is x^0, so the result is first ^ second.
  return multiplyModP(shiftByBytes(secondLength), first) ^ second;
}

std::size_t memberBound(const Codec& codec, std::size_t inputSize, const Origin* origin) {
  const std::size_t name = headerName(origin).size();
  // Matches encodeMember's layout, so an output of this size leaves room for the header, name,
  // stream and trailer.
  return kHeaderSize + (name > 0 ? name + 1 : 0) + codec.bound(inputSize) + kTrailerSize;
}

std::size_t encodeMember(Codec& codec, int level, std::span<const char> input, std::uint32_t crc,
                         const Origin* origin, std::span<char> output) {
  const std::string_view name = headerName(origin);
  char* out = output.data();
  out[0] = static_cast<char>(kId1);
  out[1] = static_cast<char>(kId2);
  out[2] = static_cast<char>(kDeflate);
  out[3] = static_cast<char>(name.empty() ? 0 : kName);
  put32(out + 4, origin != nullptr ? origin->mtime : 0);
  // Level 9 and up marks the smallest compression, level 1 and below the fastest, and any other
  // level 0.
  out[8] = static_cast<char>(level >= 9 ? kSmallest : (level <= 1 ? kFastest : 0));
  out[9] = static_cast<char>(gzipOsCode());
  std::size_t at = kHeaderSize;
  if (!name.empty()) {
    std::memcpy(out + at, name.data(), name.size());
    at += name.size();
    out[at++] = '\0';
  }
  const std::size_t stream =
      codec.compress(input, output.subspan(at, output.size() - at - kTrailerSize));
  if (stream == 0) return 0;
  at += stream;
  put32(out + at, crc);
  // The cast keeps the input size modulo 2^32.
  put32(out + at + 4, static_cast<std::uint32_t>(input.size()));
  return at + kTrailerSize;
}

Status decodeMember(Codec& codec, std::span<const char> input, std::span<char> output,
                    Decoded& decoded) {
  const char* in = input.data();
  const std::size_t size = input.size();
  if (size < kHeaderSize || static_cast<unsigned char>(in[0]) != kId1 ||
      static_cast<unsigned char>(in[1]) != kId2 || static_cast<unsigned char>(in[2]) != kDeflate) {
    return notDecodable();
  }
  const auto flags = static_cast<unsigned char>(in[3]);
  if ((flags & kReserved) != 0) return notDecodable();
  std::size_t at = kHeaderSize;
  if ((flags & kExtra) != 0) {
    // Comparing the remaining size with `size - at` cannot overflow, because `at` never exceeds
    // `size` here.
    if (size - at < 2) return notDecodable();
    at += 2 + std::size_t{get16(in + at)};
    if (at > size) return notDecodable();
  }
  // The name comes before the comment. Each ends at a null, which is looked for only within the
  // input.
  for (const unsigned field : {kName, kComment}) {
    if ((flags & field) == 0) continue;
    const void* end = std::memchr(in + at, '\0', size - at);
    if (end == nullptr) return notDecodable();
    at = static_cast<std::size_t>(static_cast<const char*>(end) - in) + 1;
  }
  if ((flags & kHeaderCrc) != 0) {
    if (size - at < 2) return notDecodable();
    // The header CRC is the low 16 bits of the CRC-32 of every header byte before it.
    if ((crc32(0, input.first(at)) & 0xffff) != get16(in + at)) return notDecodable();
    at += 2;
  }
  std::size_t consumed = 0;
  std::size_t produced = 0;
  // `consumed` tells where the deflate stream ended, so the trailer is read right after it.
  if (!codec.decompress(input.subspan(at), output, consumed, produced)) return notDecodable();
  at += consumed;
  if (size - at < kTrailerSize) return notDecodable();
  const std::uint32_t crc = crc32(0, output.first(produced));
  if (get32(in + at) != crc || get32(in + at + 4) != static_cast<std::uint32_t>(produced))
    return notDecodable();
  // `consumed` covers the whole member, so the caller knows where the next member starts.
  decoded = Decoded{at + kTrailerSize, produced, crc};
  return {};
}

Status decompress(const Source& gzip, const Sink& sink, std::size_t maxMemberSize) {
  Codec codec = Codec::create(1);
  if (!codec.isOpen()) return {platform::outOfMemoryCode(), "decompress"};
  // The window holds the rest of the stream's bytes up to the longest member
  // the decoder takes, so that every member is decoded from memory whole.
  const std::size_t capacity = kHeaderAllowance + codec.bound(maxMemberSize) + kTrailerSize;
  const std::unique_ptr<char[]> window(new (std::nothrow) char[capacity]);
  const std::unique_ptr<char[]> output(new (std::nothrow) char[maxMemberSize]);
  if (window == nullptr || output == nullptr) return {platform::outOfMemoryCode(), "decompress"};
  std::size_t filled = 0;
  bool ended = false;
  bool any = false;
  while (true) {
    if (!ended) {
      std::size_t got = 0;
      if (Status status = readFull(gzip, {window.get() + filled, capacity - filled}, got);
          !status.ok()) {
        return status;
      }
      filled += got;
      // A short fill means the source is exhausted, and it is not read again.
      ended = filled < capacity;
    }
    // An empty stream is not decodable. Once at least one member has been decoded, running out of
    // bytes is a normal end.
    if (filled == 0) return any ? Status() : notDecodable();
    Decoded member;
    if (Status status =
            decodeMember(codec, {window.get(), filled}, {output.get(), maxMemberSize}, member);
        !status.ok()) {
      return status;
    }
    if (Status status = sink({output.get(), member.produced}); !status.ok()) return status;
    any = true;
    filled -= member.consumed;
    // The undecoded rest moves to the front, and the next pass refills the space behind it.
    std::memmove(window.get(), window.get() + member.consumed, filled);
  }
}

Status compareWithOriginal(const Source& gzip, const Source& original, std::size_t maxMemberSize) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPiece]);
  if (buffer == nullptr) return {platform::outOfMemoryCode(), "compare"};
  const auto compare = [&](std::span<const char> bytes) -> Status {
    while (!bytes.empty()) {
      // Each decoded span is compared in pieces of at most 1 MiB. A short read of the original, or
      // any differing byte, fails the comparison.
      const std::size_t want = bytes.size() < kPiece ? bytes.size() : kPiece;
      std::size_t got = 0;
      if (Status status = readFull(original, {buffer.get(), want}, got); !status.ok()) {
        return status;
      }
      if (got != want || std::memcmp(buffer.get(), bytes.data(), want) != 0)
        return notTheOriginal();
      bytes = bytes.subspan(want);
    }
    return {};
  };
  if (Status status = decompress(gzip, compare, maxMemberSize); !status.ok()) return status;
  // The original must end where the decoded stream ended.
  std::size_t more = 0;
  // Reading one more byte catches an original that is longer than the decoded stream.
  if (Status status = readFull(original, {buffer.get(), 1}, more); !status.ok()) return status;
  return more == 0 ? Status() : notTheOriginal();
}

}  // namespace ovix::compress
