// Compresses one file as the tool does, for bench/compress_bench.sh: the
// original opened to read, the copy created new, the gzip stream written,
// flushed to disk and checked against what was written.
//
//   compress_driver INPUT OUTPUT [--threads N] [--chunk BYTES] [--spare N] [--level L]
//
// Prints one line: the sizes, the CRC-32 of the input, and the seconds each
// step took. Exits 1 with the error on failure, 2 on wrong arguments.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compress/compress.h"
#include "core/string.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace {

int fail(const char* step, platform::ErrorCode error) {
  (void)std::fprintf(stderr, "compress_driver: %s: %s (%u)\n", step,
                     platform::errorMessage(error).c_str(), error);
  return 1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fprintf(stderr,
                       "usage: compress_driver INPUT OUTPUT [--threads N] [--chunk BYTES] [--spare "
                       "N] [--level L]\n");
    return 2;
  }
  compression::Settings settings;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const unsigned long value = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--threads") {
      settings.threads = static_cast<unsigned>(value);
    } else if (option == "--chunk") {
      settings.chunkSize = value;
    } else if (option == "--spare") {
      settings.spareChunks = static_cast<unsigned>(value);
    } else if (option == "--level") {
      settings.level = static_cast<int>(value);
    } else {
      (void)std::fprintf(stderr, "compress_driver: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  const std::string inputPath = argv[1];
  auto [input, opened] = platform::DataFile::openToRead(ovix::core::WString::from(inputPath));
  platform::ErrorCode error = opened.code();
  if (error != 0) return fail("opening the input", error);
  platform::FileStatus status;
  if (error = input.status(status).code(); error != 0) {
    return fail("reading the input's status", error);
  }
  auto [output, created] =
      platform::DataFile::createNew(ovix::core::WString::from(std::string(argv[2])));
  if (error = created.code(); error != 0) return fail("creating the output", error);

  const std::size_t slash = inputPath.rfind('/');
  const compression::Origin origin{
      slash == std::string::npos ? inputPath : inputPath.substr(slash + 1),
      compression::gzipTime(status.lastWrite)};
  compression::Tally tally;
  auto start = std::chrono::steady_clock::now();
  if (error = compression::compress(compression::readFrom(input), compression::writeTo(output),
                                    origin, settings, tally);
      error != 0) {
    return fail("compressing", error);
  }
  const double compressing = secondsSince(start);
  if (tally.inputSize != status.size)
    return fail("the input changed size", platform::dataErrorCode());
  start = std::chrono::steady_clock::now();
  if (error = output.flush().code(); error != 0) return fail("flushing the output", error);
  const double flushing = secondsSince(start);
  start = std::chrono::steady_clock::now();
  if (error = compression::checkWritten(output, tally); error != 0)
    return fail("checking the output", error);
  const double checking = secondsSince(start);
  if (error = output.close().code(); error != 0) return fail("closing the output", error);
  std::printf(
      "input %llu bytes crc %08x, output %llu bytes; compress %.3f s, flush %.3f s, check %.3f s\n",
      static_cast<unsigned long long>(tally.inputSize), tally.inputCrc,
      static_cast<unsigned long long>(tally.outputSize), compressing, flushing, checking);
  return 0;
}
