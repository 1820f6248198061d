// Compression of a whole file, or any stream of bytes, into gzip: chunks of
// the input are compressed on several threads at once, each into a member of
// its own, and the members go out in order as one gzip stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/gzip.h"
#include "platform/files.h"

namespace ovix::compress {

// Input bytes per member. Larger chunks compress a little better (each
// member starts without history) and take more memory: on an access log,
// 1 MiB chunks give 0.8 % more bytes than 4 MiB chunks, 512 KiB chunks 1 %
// more than 1 MiB ones.
inline constexpr std::size_t kChunkSize = std::size_t{1} << 20;

// The compression level: the usual balance of size and speed.
inline constexpr int kDefaultLevel = 6;

// The most threads compress() uses unless told otherwise: the tool shares
// the machine with the server whose logs it compresses.
inline constexpr unsigned kMaxThreads = 2;

// Chunks in flight besides those being compressed (see Settings).
inline constexpr unsigned kSpareChunks = 6;

struct Settings {
  int level = kDefaultLevel;
  std::size_t chunkSize = kChunkSize;  // 0: kChunkSize
  // Threads that compress; 0: one per core, at most kMaxThreads. With one,
  // everything happens on the calling thread.
  unsigned threads = 0;
  // Chunks read ahead or done and waiting for those before them, besides
  // one per thread being compressed; 0: kSpareChunks, and never fewer than
  // two. More of them let the other threads go on while one is held up (the
  // machine is shared), at about a chunk of memory each.
  unsigned spareChunks = 0;
};

// What compress() read and what it handed on.
struct Tally {
  std::uint64_t inputSize = 0;
  std::uint32_t inputCrc = 0;  // CRC-32 of everything read
  std::uint64_t outputSize = 0;
  std::uint32_t outputCrc = 0;  // CRC-32 of everything handed to the sink
};

// Compresses everything `source` gives, to its end, into one gzip stream
// that goes to `sink` in order: a member for each `settings.chunkSize`
// bytes of input (one empty member for an empty input), the first with
// `origin`'s name and time in its header. The calling thread reads and
// writes; the other threads compress, each chunk into its own buffer.
// Before a member goes to the sink it is decoded again and compared with
// the input it was made from, so the stream handed on decodes to exactly
// the bytes read. Memory stays bounded however long the input is: one
// chunk per thread and the spare chunks are in flight, each with its member.
//
// Fills `tally` with the length and CRC-32 of what was read and of what was
// handed on (the caller compares the first with what it knows of the input
// to tell that the input did not change, and checkWritten() the second).
// Fails with the first failure: of the source, of the sink, ("compress",
// outOfMemoryCode()) when buffers or the library's state cannot be had (or
// the library does not know the level), ("compress", dataErrorCode()) when
// a member did not decode to its input. After a failure the sink may have
// had part of the stream.
Status compress(const Source& source, const Sink& sink, const Origin& origin,
                const Settings& settings, Tally& tally);

// A source that reads `file` from its start to its end, or to `limit`
// bytes if it is longer. (A caller that expects N bytes passes N + 1: a file
// that grew shows as one byte too many, without reading on behind a writer.)
Source readFrom(platform::DataFile& file, std::uint64_t limit = UINT64_MAX);

// A sink that appends to `file`.
Sink writeTo(platform::DataFile& file);

// Whether `file` holds exactly the stream compress() handed its sink, as
// `tally` records it: reads the file again, from the storage device where
// the OS allows (call it after DataFile::flush()), and compares its length
// and CRC-32. Together with the check of every member against its input,
// this proves that the file decodes to exactly the bytes read. Fails with
// ("check", dataErrorCode()) when the file differs, ("check",
// outOfMemoryCode()) when its buffer cannot be had, or with "read".
Status checkWritten(platform::DataFile& file, const Tally& tally);

}  // namespace ovix::compress
