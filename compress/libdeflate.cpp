// The deflate library on Linux: libdeflate, which compresses and
// decompresses whole buffers.

#include <libdeflate.h>

#include "compress/codec.h"

namespace ovix::compress {

// Owns one libdeflate compressor and one decompressor for the codec's lifetime; copying is deleted
// so the destructor is the single place both handles are freed.
struct Codec::State {
  libdeflate_compressor* compressor = nullptr;
  libdeflate_decompressor* decompressor = nullptr;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    libdeflate_free_compressor(compressor);
    libdeflate_free_decompressor(decompressor);
  }
};

// Both handles are allocated at `level`, and the codec takes the state only when both exist;
// otherwise state_ stays empty and the unique_ptr destroys the half-made state.
Codec Codec::create(int level) {
  Codec codec;
  auto state = std::make_unique<State>();
  state->compressor = libdeflate_alloc_compressor(level);
  state->decompressor = libdeflate_alloc_decompressor();
  if (state->compressor != nullptr && state->decompressor != nullptr) {
    codec.state_ = {state.release(), [](State* ended) { delete ended; }};
  }
  return codec;
}

std::size_t Codec::bound(std::size_t size) const {
  return libdeflate_deflate_compress_bound(state_->compressor, size);
}

// Compresses the whole input as one raw deflate stream; libdeflate returns 0 when `output` is too
// small, which callers take as failure.
std::size_t Codec::compress(std::span<const char> input, std::span<char> output) {
  return libdeflate_deflate_compress(state_->compressor, input.data(), input.size(), output.data(),
                                     output.size());
}

// `consumed` is the deflate stream's own length, so bytes after it (a gzip trailer) are left for
// the caller; true only on LIBDEFLATE_SUCCESS.
bool Codec::decompress(std::span<const char> input, std::span<char> output, std::size_t& consumed,
                       std::size_t& produced) {
  return libdeflate_deflate_decompress_ex(state_->decompressor, input.data(), input.size(),
                                          output.data(), output.size(), &consumed,
                                          &produced) == LIBDEFLATE_SUCCESS;
}

// Continues `crc` over `data`, so pieces fed one after another give the CRC of their
// concatenation.
std::uint32_t crc32(std::uint32_t crc, std::span<const char> data) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

}  // namespace ovix::compress
