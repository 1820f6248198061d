/*
 * Implements the same reference decoder and encoder with zlib. gunzip inflates through a 64 KiB
 * buffer, appends each pass to out, and resets the stream at each member's end. gzip deflates all
 * of data with Z_FINISH into a buffer sized by deflateBound.
 */
#define ZLIB_CONST
#include <zlib.h>

#include "unit/gzip_reference.h"

namespace reference {

namespace {

// These overloads cast between char and zlib's byte type for next_in and next_out.
const Bytef* bytes(const char* data) { return reinterpret_cast<const Bytef*>(data); }
Bytef* bytes(char* data) { return reinterpret_cast<Bytef*>(data); }

// gzip only, in zlib's numbering of window sizes and wrappers.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

bool gunzip(std::string_view gzip, std::string& out, std::size_t& members) {
  out.clear();
  members = 0;
  z_stream s{};
  if (inflateInit2(&s, kGzipWindowBits) != Z_OK) return false;
  s.next_in = bytes(gzip.data());
  s.avail_in = static_cast<uInt>(gzip.size());
  char buffer[1 << 16];
  bool ok = true;
  while (ok) {
    s.next_out = bytes(buffer);
    s.avail_out = sizeof buffer;
    const int result = inflate(&s, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - s.avail_out);
    // More input after a member's end means another member follows; inflateReset keeps next_in and
    // avail_in and starts at the new header.
    if (result == Z_STREAM_END) {
      ++members;
      if (s.avail_in == 0) break;
      ok = inflateReset(&s) == Z_OK;
    } else {
      // Input that ends inside a member shows as no progress.
      ok = result == Z_OK;
    }
  }
  inflateEnd(&s);
  return ok;
}

std::string gzip(std::string_view data) {
  z_stream s{};
  // A stream that cannot be set up yields an empty string.
  if (deflateInit2(&s, 6, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
  s.next_in = bytes(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = bytes(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  // The output is already sized by deflateBound, so one Z_FINISH call writes the whole member, and
  // total_out gives its length.
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace reference
