/*
 * Implements the reference gzip decoder and encoder with libdeflate. gunzip decodes one member at
 * a time into the tail of out, growing the space it offers until the member fits. gzip compresses
 * all of data in one call, at level 6, into a buffer sized by the library's bound.
 */
#include <libdeflate.h>

#include <memory>

#include "unit/gzip_reference.h"

namespace reference {

namespace {

// Acts as the unique_ptr deleter, so the allocated compressor or decompressor is freed on every
// return path.
struct Free {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

bool gunzip(std::string_view gzip, std::string& out, std::size_t& members) {
  const std::unique_ptr<libdeflate_decompressor, Free> decompressor(
      libdeflate_alloc_decompressor());
  out.clear();
  members = 0;
  // The members == 0 test sends empty input through one decode attempt instead of returning true
  // with no members.
  while (!gzip.empty() || members == 0) {
    // The library decodes a member into a buffer given in advance: grow it
    // until the member fits.
    for (std::size_t room = std::size_t{1} << 21;; room *= 2) {
      const std::size_t start = out.size();
      out.resize(start + room);
      std::size_t consumed = 0;
      std::size_t produced = 0;
      const libdeflate_result result =
          libdeflate_gzip_decompress_ex(decompressor.get(), gzip.data(), gzip.size(),
                                        out.data() + start, room, &consumed, &produced);
      // Drops the unused space before the next pass, which offers twice the room, for example 2
      // MiB, then 4 MiB, then 8 MiB.
      if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        out.resize(start);
        continue;
      }
      if (result != LIBDEFLATE_SUCCESS) return false;
      out.resize(start + produced);
      // consumed marks where the next member begins, and the loop ends once all input is used.
      gzip.remove_prefix(consumed);
      ++members;
      break;
    }
  }
  return true;
}

std::string gzip(std::string_view data) {
  const std::unique_ptr<libdeflate_compressor, Free> compressor(libdeflate_alloc_compressor(6));
  std::string out(libdeflate_gzip_compress_bound(compressor.get(), data.size()), '\0');
  out.resize(
      libdeflate_gzip_compress(compressor.get(), data.data(), data.size(), out.data(), out.size()));
  return out;
}

}  // namespace reference
