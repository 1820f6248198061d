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

namespace ovix {

namespace {

// Reports the failed step and its status on standard error and returns 1, which main passes
// straight out as the exit status.
int fail(const char* step, const platform::Status& status) {
  (void)std::fprintf(stderr, "compress_driver: %s: %s\n", step, status.toString().c_str());
  return 1;
}

// Uses the steady clock, so a change to the wall clock during a step cannot skew its time;
// duration<double> keeps fractions of a second.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

}  // namespace ovix

int main(int argc, char** argv) {
  // Both paths are needed; with fewer words it exits 2 before any file is touched.
  if (argc < 3) {
    (void)std::fprintf(stderr,
                       "usage: compress_driver INPUT OUTPUT [--threads N] [--chunk BYTES] [--spare "
                       "N] [--level L]\n");
    return 2;
  }
  ovix::compress::Settings settings;
  // Options come in pairs after the two paths, each word followed by its value, which is read as a
  // decimal number whatever the option.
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
  // The input is opened before the output is created, so an input that cannot be opened exits 1
  // without leaving an output file behind.
  auto [input, opened] = ovix::platform::DataFile::openToRead(ovix::core::WString::from(inputPath));
  if (!opened.ok()) return ovix::fail("opening the input", opened);
  ovix::platform::FileStatus status;
  // Its size and last write time are read before compressing: the time goes into the origin, and
  // the size is checked against what was read.
  if (const ovix::platform::Status got = input.status(status); !got.ok()) {
    return ovix::fail("reading the input's status", got);
  }
  auto [output, created] =
      ovix::platform::DataFile::createNew(ovix::core::WString::from(std::string(argv[2])));
  if (!created.ok()) return ovix::fail("creating the output", created);

  // The origin's name is the part after the last '/', so dir/a.log gives a.log; a path with no '/'
  // is used whole.
  const std::size_t slash = inputPath.rfind('/');
  const ovix::compress::Origin origin{
      slash == std::string::npos ? inputPath : inputPath.substr(slash + 1),
      ovix::compress::gzipTime(status.lastWrite)};
  ovix::compress::Tally tally;
  auto start = std::chrono::steady_clock::now();
  if (const ovix::platform::Status done =
          ovix::compress::compress(ovix::compress::readFrom(input), ovix::compress::writeTo(output),
                                   origin, settings, tally);
      !done.ok()) {
    return ovix::fail("compressing", done);
  }
  const double compressing = ovix::secondsSince(start);
  // A file that grew or shrank while being read fails here: with 1000 bytes at the status read and
  // 1200 read, it exits 1.
  if (tally.inputSize != status.size) {
    return ovix::fail("the input changed size", {ovix::platform::dataErrorCode(), "read"});
  }
  // Flushing is timed apart from compressing, so that the cost of reaching the disk shows on its
  // own.
  start = std::chrono::steady_clock::now();
  if (const ovix::platform::Status done = output.flush(); !done.ok()) {
    return ovix::fail("flushing the output", done);
  }
  const double flushing = ovix::secondsSince(start);
  start = std::chrono::steady_clock::now();
  // The check comes after the flush and goes by the tally that compress filled in.
  if (const ovix::platform::Status done = ovix::compress::checkWritten(output, tally); !done.ok()) {
    return ovix::fail("checking the output", done);
  }
  const double checking = ovix::secondsSince(start);
  if (const ovix::platform::Status done = output.close(); !done.ok()) {
    return ovix::fail("closing the output", done);
  }
  std::printf(
      "input %llu bytes crc %08x, output %llu bytes; compress %.3f s, flush %.3f s, check %.3f s\n",
      static_cast<unsigned long long>(tally.inputSize), tally.inputCrc,
      static_cast<unsigned long long>(tally.outputSize), compressing, flushing, checking);
  return 0;
}
