// The deflate library of the Windows build: zlib, linked in statically.
// Each codec keeps one deflate and one inflate stream and resets them for
// every buffer, so their memory is taken once.

#define ZLIB_CONST
#include <zlib.h>

#include <limits>

#include "compress/codec.h"

namespace ovix::compress {

namespace {

// The raw form of deflate (no zlib or gzip wrapper) with the largest window.
constexpr int kRawWindowBits = -15;
// Memory level 8 is zlib's default for deflateInit2.
constexpr int kMemLevel = 8;

// Casts char pointers to zlib's byte type; ZLIB_CONST makes next_in const, which the const
// overload feeds.
const Bytef* bytes(const char* data) { return reinterpret_cast<const Bytef*>(data); }
Bytef* bytes(char* data) { return reinterpret_cast<Bytef*>(data); }

}  // namespace

// Both streams start zero-filled, so zlib uses its default allocators; each flag records whether
// that stream's init succeeded, so the destructor ends only opened streams.
struct Codec::State {
  z_stream deflater{};
  z_stream inflater{};
  bool deflaterOpen = false;
  bool inflaterOpen = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (deflaterOpen) deflateEnd(&deflater);
    if (inflaterOpen) inflateEnd(&inflater);
  }
};

// Both streams are initialised; unless both opened, the unique_ptr deletes the state, ending
// whichever one did open, and the codec is returned empty.
Codec Codec::create(int level) {
  Codec codec;
  auto state = std::make_unique<State>();
  state->deflaterOpen = deflateInit2(&state->deflater, level, Z_DEFLATED, kRawWindowBits, kMemLevel,
                                     Z_DEFAULT_STRATEGY) == Z_OK;
  state->inflaterOpen = inflateInit2(&state->inflater, kRawWindowBits) == Z_OK;
  if (state->deflaterOpen && state->inflaterOpen) {
    codec.state_ = {state.release(), [](State* ended) { delete ended; }};
  }
  return codec;
}

std::size_t Codec::bound(std::size_t size) const {
  return deflateBound(&state_->deflater, static_cast<uLong>(size));
}

std::size_t Codec::compress(std::span<const char> input, std::span<char> output) {
  constexpr std::size_t kMost = std::numeric_limits<uInt>::max();
  // One deflate call takes at most a uInt of input, so larger input fails with 0 instead of
  // compressing part of it; the reset reuses the stream's memory for a new raw stream.
  if (input.size() > kMost || deflateReset(&state_->deflater) != Z_OK) return 0;
  z_stream& s = state_->deflater;
  s.next_in = bytes(input.data());
  s.avail_in = static_cast<uInt>(input.size());
  s.next_out = bytes(output.data());
  s.avail_out = static_cast<uInt>(output.size() < kMost ? output.size() : kMost);
  // With Z_FINISH in a single call, anything but Z_STREAM_END means the output could not hold the
  // whole stream.
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) return 0;
  // total_out counts from the reset, so it is this buffer's compressed length.
  return static_cast<std::size_t>(s.total_out);
}

bool Codec::decompress(std::span<const char> input, std::span<char> output, std::size_t& consumed,
                       std::size_t& produced) {
  constexpr std::size_t kMost = std::numeric_limits<uInt>::max();
  // The reset makes total_in and total_out count from zero for this stream alone.
  if (inflateReset(&state_->inflater) != Z_OK) return false;
  z_stream& s = state_->inflater;
  s.next_in = bytes(input.data());
  s.avail_in = static_cast<uInt>(input.size() < kMost ? input.size() : kMost);
  s.next_out = bytes(output.data());
  s.avail_out = static_cast<uInt>(output.size() < kMost ? output.size() : kMost);
  // Inflate stops at the stream's end even when input continues (the trailer), so total_in is the
  // stream's length; truncated, damaged or overflowing output fails.
  if (inflate(&s, Z_FINISH) != Z_STREAM_END) return false;
  consumed = static_cast<std::size_t>(s.total_in);
  produced = static_cast<std::size_t>(s.total_out);
  return true;
}

std::uint32_t crc32(std::uint32_t crc, std::span<const char> data) {
  uLong value = crc;
  // zlib's crc32 takes a uInt length, so data goes in pieces of at most 2^30 bytes; 3·2^30 + 5
  // bytes take four calls, each continuing `value`.
  while (!data.empty()) {
    const std::size_t part =
        data.size() < (std::size_t{1} << 30) ? data.size() : std::size_t{1} << 30;
    value = ::crc32(value, bytes(data.data()), static_cast<uInt>(part));
    data = data.subspan(part);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace ovix::compress
