// The gzip engine on real files: what the gzip tools make of its output, a
// full disk and a file-size limit, the check of a written copy, the files
// it opens, and its memory.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress/compress.h"
#include "core/string.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "support/tempdir.h"
#include "unit/log_lines.h"

namespace ovix::compress {

namespace fs = std::filesystem;
using compress::ErrorCode;
using ovix::core::WString;
using support::TempDir;

namespace {

WString wide(const fs::path& p) { return WString::from(p.string()); }

void writeFile(const fs::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compresses the file at `from` into a new file at `to` as the tool does:
// the original's name and time in the header, the copy flushed and checked.
ErrorCode compressFile(const fs::path& from, const fs::path& to, unsigned threads) {
  auto [input, opened] = platform::DataFile::openToRead(wide(from));
  if (!opened.ok()) return opened.code();
  platform::FileStatus status;
  if (const platform::Status read = input.status(status); !read.ok()) return read.code();
  auto [output, created] = platform::DataFile::createNew(wide(to));
  if (!created.ok()) return created.code();
  ErrorCode error = 0;
  compress::Settings settings;
  settings.threads = threads;
  compress::Tally tally;
  const compress::Origin origin{from.filename().string(), compress::gzipTime(status.lastWrite)};
  if (error = compress::compress(compress::readFrom(input), compress::writeTo(output), origin,
                                 settings, tally)
                  .code();
      error != 0) {
    return error;
  }
  if (tally.inputSize != status.size) return platform::dataErrorCode();
  if (error = output.flush().code(); error != 0) return error;
  if (error = compress::checkWritten(output, tally).code(); error != 0) return error;
  return output.close().code();
}

bool haveGzip() {
  // NOLINTNEXTLINE(cert-env33-c): asks the shell's own lookup
  return std::system("command -v gzip >/dev/null 2>&1") == 0;
}

// The exit status of a shell command line, as an administrator would type it.
int run(const std::string& command) {
  const int status = std::system(command.c_str());  // NOLINT(cert-env33-c): see above
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(CompressFileTest, GzipReadsTheCopyAndRestoresTheOriginalsNameAndTime) {
  if (!haveGzip()) GTEST_SKIP() << "gzip is not installed";
  TempDir dir;
  const fs::path original = dir / "httpd_access_20261210.log";
  writeFile(original, testing_logs::LogLines(21).take(3 * compress::kChunkSize + 999));
  const struct timespec times[2] = {{1'765'411'200, 0}, {1'765'411'234, 500'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, original.c_str(), times, 0), 0);
  const fs::path gz = dir / ".tmp-copy";
  ASSERT_EQ(compressFile(original, gz, 2), 0U);

  EXPECT_EQ(run("gzip -t " + gz.string()), 0);
  EXPECT_EQ(run("gzip -dc < " + gz.string() + " | cmp -s - " + original.string()), 0);
  // gzip -N takes the name and time from the header.
  fs::create_directory(dir / "restored");
  fs::copy_file(gz, dir / "restored/copy.gz");
  ASSERT_EQ(run("gzip -dN " + (dir / "restored/copy.gz").string()), 0);
  const fs::path restored = dir / "restored" / original.filename();
  ASSERT_TRUE(fs::exists(restored));
  EXPECT_TRUE(readFile(restored) == readFile(original));
  struct stat st {};
  ASSERT_EQ(stat(restored.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'765'411'234);
}

TEST(CompressFileTest, AFailedWriteIsReportedWithItsError) {
  // Random bytes do not compress: the copy is as large as the original.
  std::string noise(4 * compress::kChunkSize, '\0');
  std::uint32_t state = 5;
  for (char& c : noise) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  struct Case {
    const char* what;
    ErrorCode expected;
  };
  const Case cases[] = {{"a full file system", ENOSPC}, {"a file-size limit", EFBIG}};
  for (const Case& c : cases) {
    for (const unsigned threads : {1U, 2U}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      TempDir dir;
      const fs::path original = dir / "a.log";
      writeFile(original, noise);
      fs::create_directory(dir / "out");
      struct rlimit before {};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
      if (c.expected == ENOSPC) {
        if (::mount("compress_test", (dir / "out").c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=1m") != 0) {
          std::cout << "skipped " << c.what << ": mounting a tmpfs needs root\n";
          continue;
        }
      } else {
        struct rlimit limit = before;
        limit.rlim_cur = 256 << 10;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
      }
      const auto previous = std::signal(SIGXFSZ, SIG_IGN);
      const ErrorCode error = compressFile(original, dir / "out/a.log.gz", threads);
      (void)std::signal(SIGXFSZ, previous);
      setrlimit(RLIMIT_FSIZE, &before);
      ::umount2((dir / "out").c_str(), MNT_DETACH);
      EXPECT_EQ(error, c.expected);
      EXPECT_TRUE(readFile(original) == noise);
    }
  }
}

TEST(CompressFileTest, TheCheckOfTheCopyFindsAnyChange) {
  struct Case {
    const char* what;
    void (*change)(int fd, off_t size);
    bool intact;
  };
  const Case cases[] = {
      {"untouched", [](int, off_t) {}, true},
      {"a byte changed", [](int fd, off_t size) { ASSERT_EQ(pwrite(fd, "#", 1, size / 2), 1); },
       false},
      {"a byte added", [](int fd, off_t size) { ASSERT_EQ(pwrite(fd, "#", 1, size), 1); }, false},
      {"a byte cut", [](int fd, off_t size) { ASSERT_EQ(ftruncate(fd, size - 1), 0); }, false},
  };
  const std::string input = testing_logs::LogLines(23).take(2 * compress::kChunkSize + 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "a.log", input);
    auto [in, opened] = platform::DataFile::openToRead(wide(dir / "a.log"));
    auto [out, created] = platform::DataFile::createNew(wide(dir / "a.log.gz"));
    ASSERT_TRUE(opened.ok() && created.ok()) << opened.toString() << created.toString();
    compress::Tally tally;
    ASSERT_TRUE(
        compress::compress(compress::readFrom(in), compress::writeTo(out), {"a.log", 1}, {}, tally)
            .ok());
    ASSERT_TRUE(out.flush().ok());
    const int fd = ::open((dir / "a.log.gz").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    c.change(fd, static_cast<off_t>(tally.outputSize));
    ::close(fd);
    EXPECT_EQ(compress::checkWritten(out, tally).code(), c.intact ? 0U : platform::dataErrorCode());
  }
}

TEST(DataFileTest, ReadsOnlyRegularFilesAndCreatesOnlyNewOnes) {
  TempDir dir;
  writeFile(dir / "file", "content");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_directory(dir / "directory");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    ErrorCode read;    // opening it to read
    ErrorCode create;  // creating it
  };
  const Case cases[] = {
      {"file", 0, EEXIST},           {"link", ELOOP, EEXIST},  {"dangling", ELOOP, EEXIST},
      {"directory", EINVAL, EEXIST}, {"fifo", EINVAL, EEXIST}, {"missing", ENOENT, 0},
  };
  for (const Case& c : cases) {
    const auto [read, opened] = platform::DataFile::openToRead(wide(dir / c.name));
    EXPECT_EQ(opened.code(), c.read) << c.name;
    EXPECT_EQ(read.isOpen(), c.read == 0) << c.name;
    const auto [created, made] = platform::DataFile::createNew(wide(dir / c.name));
    EXPECT_EQ(made.code(), c.create) << c.name;
    EXPECT_EQ(created.isOpen(), c.create == 0) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere"));  // a link is never followed to create its target
  EXPECT_EQ(fs::status(dir / "missing").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readFile(dir / "file"), "content");
}

// Memory does not grow with the input: a fresh process that streams 96 MiB
// of log lines through two threads peaks at a resident set of its own size,
// within what the tool may take. (In this process the heap already holds
// what earlier tests freed, which hides any growth.)
TEST(CompressMemoryTest, StaysBoundedHoweverLongTheInput) {
  constexpr std::uint64_t kInput = std::uint64_t{96} << 20;
  if (const char* report = std::getenv("COMPRESS_MEMORY_REPORT"); report != nullptr) {
    testing_logs::LogLines lines(29);
    std::uint64_t given = 0;
    const compress::Source source = [&](std::span<char> buffer, std::size_t& got) {
      got = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), kInput - given));
      lines.fill(buffer.first(got));
      given += got;
      return platform::Status();
    };
    const compress::Sink discard = [](std::span<const char>) { return platform::Status(); };
    compress::Settings settings;
    settings.threads = 2;
    compress::Tally tally;
    ASSERT_TRUE(compress::compress(source, discard, {"a.log", 1}, settings, tally).ok());
    ASSERT_EQ(tally.inputSize, kInput);
    // The peak of this process's own memory (its rusage would count what
    // the process that started it had, before it ran this program).
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) std::ofstream(report) << std::stol(line.substr(6));
    }
    return;
  }
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=CompressMemoryTest.StaysBoundedHoweverLongTheInput";
  std::string brief = "--gtest_brief=1";
  char* args[] = {self.data(), filter.data(), brief.data(), nullptr};
  const TempDir dir;
  std::string flag = "COMPRESS_MEMORY_REPORT=" + (dir / "peak").string();
  std::vector<char*> environment{flag.data()};
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  environment.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, args, environment.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the streaming process failed";
  const std::string peak = readFile(dir / "peak");
  ASSERT_FALSE(peak.empty());
  std::cout << "peak resident set " << peak << " KiB while " << (kInput >> 20) << " MiB streamed\n";
  // The tool's own budget, for the whole process.
  EXPECT_LT(std::stol(peak), 32 * 1024);
}

}  // namespace ovix::compress
