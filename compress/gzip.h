// The gzip format as this tool writes and reads it: a file is one or more
// members one after the other, each a header, a raw deflate stream and a
// trailer holding the CRC-32 and the length (modulo 2^32) of what the
// stream gives. Readers of gzip (zcat, zgrep, gzip -t) take such a file as
// the concatenation of what its members give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "compress/codec.h"
#include "platform/errors.h"
#include "platform/filetime.h"

namespace ovix::compress {

using platform::ErrorCode;
using platform::Status;

// The stages below work on bytes and know no file: a failure of their own
// carries its operation without a path, and the caller that knows which
// file a source reads or a sink writes adds it (Status::withPath).

// Where bytes come from: fills the start of `buffer` with up to its size
// and sets `got`, 0 only at the end. Returns success or the failure.
using Source = std::function<Status(std::span<char> buffer, std::size_t& got)>;

// Where bytes go: takes all of `bytes`. Returns success or the failure.
using Sink = std::function<Status(std::span<const char> bytes)>;

// Reads from `source` until `buffer` is full or the source ends; `got` says
// how many bytes it holds, fewer than its size only at the end. Fails with
// the source's failure.
Status readFull(const Source& source, std::span<char> buffer, std::size_t& got);

// What the first member's header tells of the original file.
struct Origin {
  std::string name;         // its name without directory; empty: none
  std::uint32_t mtime = 0;  // its last write in seconds since 1970 (UTC); 0: none
};

// The header's time for a last write: whole seconds since 1970-01-01 UTC,
// or 0 (no time) for a time before 1970 or after 2106-02-07 06:28:15 UTC,
// which the field cannot hold.
std::uint32_t gzipTime(const platform::FILETIME& lastWrite);

// The operating-system number the header carries: 11 (NTFS) where paths
// are Windows' (backslash-separated), 3 (Unix) elsewhere.
std::uint8_t gzipOsCode();

// The CRC-32 of two pieces of data one after the other, from the CRC-32 of
// each and the length of the second.
std::uint32_t crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

// The most bytes encodeMember() writes for `inputSize` bytes with `origin`.
std::size_t memberBound(const Codec& codec, std::size_t inputSize, const Origin* origin);

// Writes one complete member for `input` at the start of `output`, which
// must hold memberBound() bytes: a header that carries `origin`'s name and
// time when `origin` is given (the first member of a file) and no name and
// no time otherwise, the input compressed at `level` (which the header's
// extra flags reflect), and the trailer with `crc`, the input's CRC-32.
// Returns the member's length; 0 only when the library fails.
std::size_t encodeMember(Codec& codec, int level, std::span<const char> input, std::uint32_t crc,
                         const Origin* origin, std::span<char> output);

// What one member gave when decoded.
struct Decoded {
  std::size_t consumed = 0;  // the member's length
  std::size_t produced = 0;  // the bytes it gave, at the start of the output
  std::uint32_t crc = 0;     // their CRC-32
};

// Decodes the one member at the start of `input` into `output`: checks its
// header (any optional fields are passed over, a header checksum is
// checked), decompresses its stream, and checks the CRC-32 and length in
// its trailer against what the stream gave. Fails with ("decode",
// dataErrorCode()) when `input` does not start with a complete, valid
// member or the member gives more than `output` holds.
Status decodeMember(Codec& codec, std::span<const char> input, std::span<char> output,
                    Decoded& decoded);

// The default for the largest member a decoder takes (see decompress()).
inline constexpr std::size_t kMaxMemberSize = std::size_t{8} << 20;

// Decodes the gzip stream that `gzip` gives, member by member, and hands
// what each gives to `sink`, in order. Memory is bounded by the largest
// member the decoder takes: a member that gives more than `maxMemberSize`
// bytes counts as not decodable, so a file made by another program with one
// huge member is refused rather than read whole. Succeeds when the stream
// is one or more valid members and nothing else. Fails with
// dataErrorCode() when it is not (empty, damaged, truncated, followed by
// other bytes, a member too large: "decode"), ("decompress",
// outOfMemoryCode()) when its buffers cannot be had, or with the failure of
// the source or the sink.
Status decompress(const Source& gzip, const Sink& sink, std::size_t maxMemberSize = kMaxMemberSize);

// Whether the gzip stream from `gzip` decodes to exactly the bytes that
// `original` gives, to its end. Succeeds when it does; fails with
// dataErrorCode() when it does not ("compare") or does not decode (see
// decompress()), ("compare", outOfMemoryCode()) when its buffer cannot be
// had, or with the failure of either source.
Status compareWithOriginal(const Source& gzip, const Source& original,
                           std::size_t maxMemberSize = kMaxMemberSize);

}  // namespace ovix::compress
