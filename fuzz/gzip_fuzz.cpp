// gzip, both ways. Read as a .gz that someone else put in the log
// directory, any bytes are decoded or refused without harm, within the
// decoder's memory bound; what decodes, the decoder checked against its
// trailers. Taken as a log, the bytes compress (in small chunks, so into
// several members) into a stream that decodes to exactly them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "compress/compress.h"
#include "compress/gzip.h"
#include "fuzz/check.h"

namespace {

ovix::compress::Source sourceOf(std::span<const char> data) {
  return [data, at = std::size_t{0}](std::span<char> buffer, std::size_t& got) mutable {
    // Small and uneven pieces, as a file may be read.
    got = std::min({buffer.size(), data.size() - at, std::size_t{1} + at % 97});
    std::memcpy(buffer.data(), data.data() + at, got);
    at += got;
    return ovix::compress::Status();
  };
}

ovix::compress::Sink sinkInto(std::string& out) {
  return [&out](std::span<const char> bytes) {
    out.append(bytes.data(), bytes.size());
    return ovix::compress::Status();
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);

  std::string decoded;
  constexpr std::size_t kMaxMember = 1 << 16;
  const ovix::compress::Status status =
      ovix::compress::decompress(sourceOf(bytes), sinkInto(decoded), kMaxMember);
  FUZZ_CHECK(status.ok() || status.code() == ovix::platform::dataErrorCode());
  if (status.ok()) {
    FUZZ_CHECK(
        ovix::compress::compareWithOriginal(sourceOf(bytes), sourceOf(decoded), kMaxMember).ok());
  }

  std::string gz;
  ovix::compress::Settings settings;
  settings.chunkSize = 64;
  settings.threads = 1 + size % 2;
  ovix::compress::Tally tally;
  FUZZ_CHECK(
      ovix::compress::compress(sourceOf(bytes), sinkInto(gz), {"fuzz.log", 1}, settings, tally)
          .ok());
  FUZZ_CHECK(tally.inputSize == size && tally.outputSize == gz.size());
  std::string back;
  FUZZ_CHECK(ovix::compress::decompress(sourceOf(gz), sinkInto(back), kMaxMember).ok());
  FUZZ_CHECK(back == std::string(bytes.data(), bytes.size()));
  return 0;
}
