// The deflate library behind compression: one source per library
// (libdeflate.cpp, zlib.cpp), picked by the build, so that nothing else
// knows which one it is. What the gzip code needs of it is small: one raw
// deflate stream for a whole buffer, the inverse of that, and CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ovix::compress {

// The working state of the library for one thread at a time: a compressor
// at one level and a decompressor. Move-only.
class Codec {
 public:
  // A codec that compresses at `level` (1 fastest to 9 smallest; 6 is the
  // usual balance). Not open when the library refuses the level or memory
  // runs out.
  static Codec create(int level);

  [[nodiscard]] bool isOpen() const noexcept { return state_ != nullptr; }

  // The most bytes compress() writes for an input of `size` bytes.
  [[nodiscard]] std::size_t bound(std::size_t size) const;

  // Compresses all of `input` into one complete raw deflate stream, its last
  // block marked final, at the start of `output`, which must hold at least
  // bound(input.size()) bytes. Returns the stream's length; 0 only when the
  // library fails.
  std::size_t compress(std::span<const char> input, std::span<char> output);

  // Decompresses the raw deflate stream at the start of `input` into
  // `output`. Returns true and how many bytes the stream took (`consumed`,
  // up to the end of its final block, whatever follows) and gave
  // (`produced`); false when `input` does not start with a complete, valid
  // stream or what it gives does not fit into `output`.
  bool decompress(std::span<const char> input, std::span<char> output, std::size_t& consumed,
                  std::size_t& produced);

 private:
  // The library's own state. Its deleter comes with it, so that nothing
  // here needs its definition.
  struct State;
  std::unique_ptr<State, void (*)(State*)> state_{nullptr, nullptr};
};

// The CRC-32 of gzip over `data`, continuing from `crc` (0 to start).
std::uint32_t crc32(std::uint32_t crc, std::span<const char> data);

}  // namespace ovix::compress
