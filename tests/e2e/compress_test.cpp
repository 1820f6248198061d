// End-to-end runs of --compress: the dated web-server logs compressed beside
// themselves, with processes holding, writing and killing along the way.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/installation.h"
#include "support/racer.h"
#include "support/report.h"

namespace fs = std::filesystem;
using e2e::daysAgo;
using e2e::Installation;
using e2e::shellQuote;
using e2e::Target;
using support::linesStarting;

namespace {

// 1 << 20 is 1,048,576 bytes; the size cases below sit on, just past and well past multiples of
// it, so chunk boundaries in the copy are crossed.
constexpr std::size_t kChunk = std::size_t{1} << 20;  // the compression's chunk size

// `size` bytes of access-log lines (the last one cut where the size ends).
std::string accessLog(std::size_t size, unsigned seed = 1) {
  // Seeded, so the same seed always yields the same text, which later checks compare the
  // decompressed bytes against.
  std::mt19937 random(seed);
  // Gives a value from 0 to limit - 1 by taking the generator's output modulo limit.
  const auto below = [&random](unsigned limit) { return static_cast<unsigned>(random() % limit); };
  std::string text;
  // Lines are whole when appended, so the text can overshoot size by less than one line, which
  // fits in the 200 spare bytes.
  text.reserve(size + 200);
  char line[200];
  // Appends whole lines until at least size bytes exist; for size 0 the loop never runs and the
  // result is empty.
  while (text.size() < size) {
    // With these field widths a line is about 110 characters, well under the 200-byte buffer, so
    // the returned count is the number of bytes actually written.
    const int n = std::snprintf(
        line, sizeof line,
        "10.%u.%u.%u - - [11/Dec/2026:%02u:%02u:%02u +0000] \"GET /shop/item/%u HTTP/1.1\" %u %u "
        "\"-\" \"Mozilla/5.0\"\n",
        below(256), below(256), below(256), below(24), below(60), below(60), below(100'000),
        below(8) == 0 ? 404U : 200U, below(50'000));
    text.append(line, static_cast<std::size_t>(n));
  }
  // Cuts the last line at size: for size 1 the text is only the "1" of "10.".
  text.resize(size);
  return text;
}

// What `gzip -t` says of log/<name>, and what `gzip -dc` gives of it.
struct Unzipped {
  // Whether gzip -t exited with status 0 for the file.
  bool valid = false;
  // Everything gzip -dc wrote to its output, empty if the pipe could not be opened.
  std::string content;
};

// Runs the system's gzip twice through the shell: once to test the file, once to decompress it
// into memory.
Unzipped gunzip(const Installation& inst, const std::string& name) {
  // Quoted because the path is pasted into shell command lines.
  const std::string path = shellQuote((inst.log() / name).string());
  Unzipped result;
  // NOLINTNEXTLINE(cert-env33-c): the system's own gzip is the reader to satisfy
  result.valid = std::system(("gzip -t " + path + " 2>/dev/null").c_str()) == 0;
  // NOLINTNEXTLINE(cert-env33-c): as above
  FILE* pipe = ::popen(("gzip -dc " + path + " 2>/dev/null").c_str(), "r");
  // Without a pipe the content stays empty while valid keeps gzip -t's answer.
  if (pipe == nullptr) return result;
  char buffer[65536];
  // Reads 64 KiB at a time until fread returns 0, which ends the loop on end of file and on error
  // alike.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.content.append(buffer, n);
  }
  ::pclose(pipe);
  return result;
}

// The report line a successful compression of name should produce, built with the installation's
// rename-line format and the "Compress " prefix.
std::string compressLine(const Installation& inst, const std::string& name) {
  return inst.renameLine("Compress ", name, name + ".gz");
}

// The report line for a compression that failed with the platform error code the caller passes.
std::string failureLine(const Installation& inst, const std::string& name, unsigned code) {
  return "Failed to compress [" + inst.shownLog(name) + "] (" + std::to_string(code) + ")";
}

// The compression's lines of a report, sorted.
std::vector<std::string> compressionLines(const std::vector<std::string>& lines) {
  // Successes and failures are gathered together and sorted, so comparisons do not depend on the
  // order the program handles the logs in.
  std::vector<std::string> found = linesStarting(lines, "Compress [");
  for (const std::string& line : linesStarting(lines, "Failed to compress [")) {
    found.push_back(line);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Starts the program of the current target in bin/ with `args`, its
// output thrown away; returns its process id.
pid_t start(const Installation& inst, const std::vector<std::string>& args) {
  // The target's binary is argv[0] and the path posix_spawn executes; the chdir action runs in the
  // child before the exec.
  std::vector<std::string> words = {Target::current().binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers point into words, which stays alive until posix_spawn has returned.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, (inst.root() / "bin").c_str());
  // Standard input, output and error all go to /dev/null, so the child neither reads the test's
  // input nor writes into its output.
  for (const int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  }
  pid_t pid = -1;
  // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions returning void;
  // on failure pid stays -1.
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// By default the access log dated one day back, the name most tests use.
std::string dated(const char* log = "httpd_access.log", double daysBack = 1) {
  return e2e::datedLog(log, daysAgo(daysBack));
}

}  // namespace

TEST(CompressTest, EachDatedLogBecomesAGzipFileThatGivesBackItsExactBytes) {
  struct Case {
    const char* what;
    const char* log;
    double daysBack;
    std::size_t size;
  };
  // Sizes 0, 1, one chunk, one chunk plus one byte and five chunks plus 12,345 bytes; each case
  // differs in log or day, so no two share a name.
  const Case cases[] = {
      {"empty", "httpd_access.log", 1, 0},
      {"one byte", "httpd_error.log", 1, 1},
      {"exactly one chunk", "httpd_relay.log", 1, kChunk},
      {"a byte more than a chunk", "httpd_access.log", 2, kChunk + 1},
      {"many chunks", "httpd_error.log", 3, 5 * kChunk + 12'345},
  };
  Installation inst;
  std::map<std::string, std::string> originals;
  std::map<std::string, std::int64_t> times;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const std::string name = dated(c.log, c.daysBack);
    // Seeding with the size gives each case its own reproducible text; the empty case seeds with 0
    // but appends nothing.
    originals[name] = accessLog(c.size, static_cast<unsigned>(c.size));
    // Kept to compare with the modification time the gzip header records.
    times[name] = daysAgo(c.daysBack);
    inst.file(name, times[name], originals[name]);
    // The expected report lines are built before the run, while the log still exists under its
    // name.
    expected.push_back(compressLine(inst, name));
  }
  // Not dated logs of the web server: never compressed.
  const char* const others[] = {"app_20261201.log", "httpd_access.log", "httpd_access_2026121.log",
                                "httpd_access_20261201.log.1", "xhttpd_access_20261201.log"};
  // Each gets the content "other", which must still be there after the run.
  for (const char* other : others) inst.file(other, daysAgo(1), "other");
  // Sorted, since compressionLines returns its lines sorted.
  std::sort(expected.begin(), expected.end());

  // The 7 is an age limit in days, as the sweep test below shows; every case is at most 3 days
  // old, so all are compressed rather than deleted.
  const e2e::Run run = inst.run({"--compress", "7"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(compressionLines(inst.reportLines()), expected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dated(c.log, c.daysBack);
    // After a successful compression only the .gz remains.
    EXPECT_FALSE(fs::exists(inst.log() / name));
    const Unzipped gz = gunzip(inst, name + ".gz");
    EXPECT_TRUE(gz.valid);
    // EXPECT_TRUE with == so that a mismatch of several megabytes is not printed; only the two
    // sizes are shown.
    EXPECT_TRUE(gz.content == originals[name])
        << gz.content.size() << " bytes, not " << originals[name].size();
    // The header names the original and its time.
    const std::string header =
        e2e::readFile(inst.log() / (name + ".gz")).substr(0, 10 + name.size());
    // Checked first, so the header[3], header[i] and substr(10) reads below stay within the
    // string.
    ASSERT_EQ(header.size(), 10 + name.size());
    // Byte 3 of a gzip header holds the flags; 0x08 is the flag saying an original file name
    // follows the fixed part.
    EXPECT_EQ(header[3] & 0x08, 0x08);
    // With no extra field, the name starts right after the fixed 10-byte header; the substr(0, 10
    // + name.size()) above cut off its terminating zero.
    EXPECT_EQ(header.substr(10), name);
    std::uint32_t mtime = 0;
    // Bytes 4 to 7 hold the time little-endian; i runs 7, 6, 5, 4, so byte 7 ends up highest.
    // Bytes 00 10 00 00 give 0x1000, that is 4096.
    for (std::size_t i = 8; i-- > 4;) mtime = mtime << 8 | static_cast<unsigned char>(header[i]);
    // The header keeps only 32 bits of the time, hence the cast before comparing.
    EXPECT_EQ(mtime, static_cast<std::uint32_t>(times[name]));
  }
  for (const char* other : others) EXPECT_EQ(e2e::readFile(inst.log() / other), "other") << other;
  // No temporary copy is left behind once the run is over.
  EXPECT_TRUE(inst.temporaryNames().empty());
}

TEST(CompressTest, TheCopyKeepsOwnerGroupModeAndLastWriteTime) {
  Installation inst;
  const std::string name = dated();
  inst.file(name, daysAgo(1), accessLog(300'000));
  const fs::path path = inst.log() / name;
  // Access time two days back and modification time one day back with a nonzero sub-second part,
  // so both seconds and nanoseconds of the modification time are checked.
  const struct timespec times[2] = {{daysAgo(2), 0}, {daysAgo(1), 123'456'700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // A mode other than what a fresh file would get, so carrying it over is visible.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  // Only root may give the file away; otherwise the owner and group stay the test user's own.
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  EXPECT_EQ(inst.run({"--compress", "7"}).status, 0);
  struct stat after {};
  ASSERT_EQ(::stat((inst.log() / (name + ".gz")).c_str(), &after), 0);
  // The seconds and nanoseconds of the modification time must both survive the copy.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  if (Target::current().windows) return;  // the copy takes the directory's access rules
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // A note that the ownership check proved less without root.
  if (!root) std::cout << "(not root: the owner was this user's own)\n";
}

TEST(CompressTest, ALogHeldOpenStaysUntilTheNextRunAfterItIsLetGo) {
  // Each mode gets its own fresh installation and log.
  for (const e2e::Holder::Mode mode : {e2e::Holder::Mode::Writing, e2e::Holder::Mode::Reading}) {
    Installation inst;
    const std::string name = dated();
    const std::string content = accessLog(200'000);
    inst.file(name, daysAgo(1), content);
    {
      // While the holder lives, the log is open in the given mode, and the run must leave it
      // alone.
      e2e::Holder holder(inst, name, mode);
      EXPECT_EQ(inst.run({"--compress", "7"}).status, 0);
      EXPECT_TRUE(compressionLines(inst.takeReportLines()).empty());
      // The held log keeps its exact bytes, and no .gz or temporary copy appears.
      EXPECT_EQ(e2e::readFile(inst.log() / name), content);
      EXPECT_FALSE(fs::exists(inst.log() / (name + ".gz")));
      EXPECT_TRUE(inst.temporaryNames().empty());
      // Written while still held, so the next run's copy must hold this line too.
      if (mode == e2e::Holder::Mode::Writing) holder.write("a last line\n");
    }
    // Only the writing mode adds a line; the reading holder leaves the content as it was.
    const std::string last = mode == e2e::Holder::Mode::Writing ? "a last line\n" : "";
    // With the holder gone, the next run compresses the log normally.
    EXPECT_EQ(inst.run({"--compress", "7"}).status, 0);
    EXPECT_EQ(compressionLines(inst.takeReportLines()),
              std::vector<std::string>{compressLine(inst, name)});
    EXPECT_EQ(gunzip(inst, name + ".gz").content, content + last);
    EXPECT_FALSE(fs::exists(inst.log() / name));
  }
}

TEST(CompressTest, AWriterAppendingDuringTheCompressionKeepsTheOriginalWhole) {
  SKIP_ON_WINDOWS("the log is open to readers only while it is compressed: a writer waits");
  // Eight rounds; whether the writer hits during a copy depends on timing, so the count is only
  // reported.
  constexpr int kRounds = 8;
  int hits = 0;
  // 24 chunks make the copy slow enough that the writer has a chance to see its temporary name.
  const std::string content = accessLog(24 * kChunk);
  for (int round = 0; round < kRounds; ++round) {
    Installation inst;
    const std::string name = dated();
    inst.file(name, daysAgo(1), content);
    const fs::path log = inst.log();
    // Appends one line, once, as soon as a copy is being made.
    e2e::Racer writer([&log, &name, appended = false](e2e::RaceCounts& counts) mutable {
      if (appended) {
        ::usleep(1000);
        return;
      }
      bool copying = false;
      // A directory entry containing ".gz.cleanlogs-" is taken as the sign that a copy is being
      // made.
      for (const auto& entry : fs::directory_iterator(log)) {
        copying =
            copying || entry.path().filename().string().find(".gz.cleanlogs-") != std::string::npos;
      }
      if (!copying) return;
      appended = true;
      // Opened for appending; if the open fails, the attempt counts as refused, not as a hit.
      const int fd = ::open((log / name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) {
        ++counts.refused;
        return;
      }
      const std::string line = "appended while compressed\n";
      // A hit counts only when the whole line was written in one write.
      counts.hits += ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      ::close(fd);
    });
    const e2e::Run run = inst.run({"--compress", "7"});
    const e2e::RaceCounts counts = writer.stop();
    const std::vector<std::string> lines = compressionLines(inst.reportLines());
    // A missed round must look like a plain successful compression of the original content.
    if (counts.hits == 0) {
      // Missed: the copy was done before the writer came.
      EXPECT_EQ(lines, std::vector<std::string>{compressLine(inst, name)});
      EXPECT_EQ(gunzip(inst, name + ".gz").content, content);
      continue;
    }
    ++hits;
    // After the append the program must report a failure with the target's in-use error code and
    // keep the log.
    EXPECT_EQ(lines,
              std::vector<std::string>{failureLine(inst, name, Target::current().inUseError())});
    // The log keeps its content plus the appended line, and no .gz or temporary name remains.
    EXPECT_TRUE(e2e::readFile(log / name) == content + "appended while compressed\n");
    EXPECT_FALSE(fs::exists(log / (name + ".gz")));
    EXPECT_TRUE(inst.temporaryNames().empty());
  }
  std::cout << "a writer appended during " << hits << " of " << kRounds << " compressions\n";
}

TEST(CompressTest, ATakenGzipNameIsFinishedOnlyWhenItHoldsTheLogsExactBytes) {
  // Three chunks, so the copy spans several chunks.
  const std::string content = accessLog(3 * kChunk);
  // The copy a run made of the log, as a run killed after publishing it left it.
  std::string finished;
  {
    // A separate installation compresses the same content under the same name, giving the bytes a
    // finished copy of this log has.
    Installation maker;
    maker.file(dated(), daysAgo(1), content);
    EXPECT_EQ(maker.run({"--compress", "7"}).status, 0);
    finished = e2e::readFile(maker.log() / (dated() + ".gz"));
  }
  // What else may be done to the file at the name: another account could
  // have made it in a directory it may write (a sticky one, where it may
  // not remove the log), with the log's bytes but reachable by others.
  using Access = std::function<std::string(const Installation&, const fs::path&)>;
  // Each access returns an empty string to go on, or a reason to skip the case; this one changes
  // nothing.
  const Access asMade = [](const Installation&, const fs::path&) { return std::string(); };
  const auto withMode = [](mode_t mode) -> Access {
    return [mode](const Installation&, const fs::path& gz) {
      // The mode is set on the .gz only, after both files were set to 0600 below.
      return ::chmod(gz.c_str(), mode) == 0 ? std::string() : std::string("chmod failed");
    };
  };
  const Access anotherAccounts = [](const Installation& inst, const fs::path& gz) {
    // Changing a file's owner needs root; without it the case is skipped.
    if (::geteuid() != 0) return std::string("giving a file to another account needs root");
    // Makes the log directory writable by all and sticky, the situation the comment above
    // describes.
    fs::permissions(inst.log(), fs::perms::all | fs::perms::sticky_bit);
    return ::chown(gz.c_str(), 33, 33) == 0 ? std::string() : std::string("chown failed");
  };
  // A hard link gives the .gz a second name, so its link count becomes 2.
  const Access secondName = [](const Installation& inst, const fs::path& gz) {
    fs::create_hard_link(gz, inst.log() / "elsewhere");
    return std::string();
  };
  struct Case {
    const char* what;
    std::string gz;
    Access access;
    bool posixOnly;
    bool finishes;
  };
  // Only the last case, the exact finished bytes, private and with a single name, may be taken as
  // the log's copy; all others must fail.
  const Case cases[] = {
      {"another file", "not a gzip file", asMade, false, false},
      {"the copy of another log", finished.substr(0, finished.size() / 2), asMade, false, false},
      {"the finished copy, open to more users than the log", finished, withMode(0644), true, false},
      {"the finished copy, another account's", finished, anotherAccounts, true, false},
      {"the finished copy, a second name of another file", finished, secondName, false, false},
      {"the finished copy", finished, asMade, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases that need POSIX modes or owners are skipped on Windows.
    if (c.posixOnly && Target::current().windows) continue;
    Installation inst;
    const std::string name = dated();
    inst.file(name, daysAgo(1), content);
    inst.file(name + ".gz", daysAgo(1), c.gz);
    for (const std::string& file : {name, name + ".gz"}) {
      // Both files start at mode 0600, so the log's mode is the one the .gz is compared with; the
      // 0644 case then widens the .gz.
      ASSERT_EQ(::chmod((inst.log() / file).c_str(), 0600), 0);
    }
    // A nonempty reason means the access could not be set up, and the case is reported as skipped.
    if (const std::string why = c.access(inst, inst.log() / (name + ".gz")); !why.empty()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << why << "\n";
      continue;
    }
    const e2e::Run run = inst.run({"--compress", "7"});
    const std::vector<std::string> lines = compressionLines(inst.reportLines());
    // In every case the file already at the .gz name keeps its bytes.
    EXPECT_EQ(e2e::readFile(inst.log() / (name + ".gz")), c.gz);
    if (c.finishes) {
      EXPECT_EQ(lines, std::vector<std::string>{compressLine(inst, name)});
      EXPECT_FALSE(fs::exists(inst.log() / name));
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{
                           failureLine(inst, name, Target::current().windows ? 183U : 17U)});
      // On failure the log keeps its exact content.
      EXPECT_EQ(e2e::readFile(inst.log() / name), content);
    }
    EXPECT_TRUE(inst.temporaryNames().empty());
  }
}

TEST(CompressTest, AnotherAccountSwappingTheCopysTemporaryNameForALinkNeverGetsItPublished) {
  SKIP_ON_WINDOWS("the account's link is a Linux symbolic link");
  // The server's account when there is one to be had, else any process of
  // the same user, in a log directory it may write. It turns every
  // temporary name of a copy it sees into a link to a file of its choosing.
  Installation inst;
  inst.file("steady.txt", daysAgo(0));
  // The file every planted link points to.
  inst.file("bait", daysAgo(0), "the account's choice");
  // The returned account is passed to the racer, which runs the swapping function under it.
  const int account = inst.shareLogWithAnotherAccount();
  e2e::Racer swapper(
      [directory = inst.log().string(), watch = -1](e2e::RaceCounts& c) mutable {
        if (watch < 0) {
          watch = inotify_init1(IN_CLOEXEC);
          inotify_add_watch(watch, directory.c_str(), IN_CREATE);
        }
        pollfd wake{watch, POLLIN, 0};
        // Waits up to 5 ms for a creation in the directory; with nothing new, this call ends.
        if (poll(&wake, 1, 5) <= 0) return;
        char events[4096];
        (void)::read(watch, events, sizeof events);
        DIR* listing = opendir(directory.c_str());
        if (listing == nullptr) return;
        while (const dirent* entry = readdir(listing)) {
          const std::string name = entry->d_name;
          // Only regular files whose name contains the copy marker are swapped; a name already
          // turned into a link is no longer a regular file.
          if (entry->d_type != DT_REG || name.find(".gz.cleanlogs-") == std::string::npos) continue;
          // Numbering the link with c.done gives each attempt a new name, so symlink does not fail
          // on an existing one.
          const std::string link = directory + "/link-" + std::to_string(c.done);
          // The rename replaces the temporary name in one step, so from then on that name refers
          // to a link to bait.
          if (::symlink("bait", link.c_str()) == 0 &&
              ::rename(link.c_str(), (directory + "/" + name).c_str()) == 0) {
            ++c.hits;
          }
          ++c.done;
        }
        closedir(listing);
      },
      account);

  struct Mode {
    const char* what;
    const char* setup;
    int rounds;
  };
  // The first mode runs the program as it is; the second exports a variable its what-string
  // describes as a copy under a temporary name.
  const Mode modes[] = {
      {"an unnamed copy", "", 20},
      {"a copy under a temporary name", "export CLEANLOGS_TEST_NO_UNNAMED_FILES=1", 100},
  };
  // day keeps counting across both modes, so every round, 120 in all, has its own date and name.
  int day = 0;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    int failed = 0;
    for (int round = 0; round < mode.rounds; ++round) {
      // A new date each round, so earlier rounds' .gz files never take this round's name.
      const std::string name = dated("httpd_access.log", ++day);
      const std::string content = "round " + std::to_string(day) + "\n";
      inst.file(name, daysAgo(day), content);
      (void)inst.run({"--compress", "3650"}, mode.setup);
      const std::vector<std::string> lines = compressionLines(inst.takeReportLines());
      const fs::path gz = inst.log() / (name + ".gz");
      EXPECT_FALSE(fs::is_symlink(gz)) << "a link was published";
      // A successful round must give back the round's own content from the .gz.
      if (lines == std::vector<std::string>{compressLine(inst, name)}) {
        EXPECT_TRUE(gunzip(inst, name + ".gz").content == content);
        EXPECT_FALSE(fs::exists(inst.log() / name));
      } else {
        ++failed;
        // A round whose copy was swapped must report failure code 2 and keep the log.
        EXPECT_EQ(lines, std::vector<std::string>{failureLine(inst, name, 2)});
        EXPECT_EQ(e2e::readFile(inst.log() / name), content);
        // symlink_status, so a link at the .gz name counts even when its target does not exist.
        EXPECT_FALSE(fs::exists(fs::symlink_status(gz)));
        // Kept for a later run, which would try it again: out of the way.
        fs::remove(inst.log() / name);
      }
    }
    std::cout << "[ NOTE     ] " << mode.what << ": " << failed << " of " << mode.rounds
              << " compressions found their copy swapped and kept the log\n";
    // An unnamed copy has no temporary name to swap, so in that mode no round may fail.
    if (std::string(mode.setup).empty()) {
      EXPECT_EQ(failed, 0);
    }
  }
  const e2e::RaceCounts counts = swapper.stop();
  std::cout << "[ NOTE     ] the account swapped a temporary name for a link " << counts.hits
            << " times\n";
  // Without at least one swap, the rounds would not have tested anything.
  EXPECT_GT(counts.hits, 0) << "the race was never run";
}

TEST(CompressTest, AnotherAccountSwappingAFifoForTheLogNeverGetsTheFifoRemoved) {
  SKIP_ON_WINDOWS("the swap exchanges two names in one step, as Linux can");
  // 100 rounds, each with the FIFO swapped in and out while the program runs.
  constexpr int kRounds = 100;
  Installation inst;
  inst.file("steady.txt", daysAgo(0));
  const int account = inst.shareLogWithAnotherAccount();
  // The FIFO sits beside the logs in the shared directory.
  ASSERT_EQ(::mkfifo((inst.log() / "fifo").c_str(), 0644), 0);
  // Held without being opened: it has no name left when it was removed.
  const int fifo = ::open((inst.log() / "fifo").c_str(), O_PATH | O_CLOEXEC);
  // The descriptor is needed below to see whether the FIFO still has a name.
  ASSERT_GE(fifo, 0);
  std::string name;
  const std::string content = accessLog(std::size_t{64} * 1024);
  int compressed = 0;
  int kept = 0;
  // Keyed by the last word of each failure line, such as "(2)".
  std::map<std::string, int> failures;  // by code
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round's log under a name of its own, the FIFO beside it.
    name = dated("httpd_access.log", round + 1);
    inst.file(name, daysAgo(round + 1), content);
    // Runs under the other account; each call exchanges the FIFO and the log in one step, then
    // exchanges them back.
    e2e::Racer swapper(
        [a = (inst.log() / "fifo").string(), b = (inst.log() / name).string()](e2e::RaceCounts& c) {
          // In for a moment, then out again, now and then.
          if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
            // Counts only the swaps that put the FIFO under the log's name.
            ++c.done;
            (void)::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
          }
          ::usleep(200);
        },
        account);
    (void)inst.run({"--compress", "3650"});
    // Stopped before the checks, so the names stay still while they are looked at.
    const e2e::RaceCounts counts = swapper.stop();
    // The FIFO back under its own name, the log under its own.
    struct stat st {};
    // If the round ended with the FIFO under the log's name, one more exchange puts both back.
    if (::lstat((inst.log() / name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      ASSERT_EQ(::renameat2(AT_FDCWD, (inst.log() / "fifo").c_str(), AT_FDCWD,
                            (inst.log() / name).c_str(), RENAME_EXCHANGE),
                0);
    }
    // fstat on the O_PATH descriptor still works once the FIFO has lost its names.
    ASSERT_EQ(::fstat(fifo, &st), 0);
    // A link count of 0 would mean the program removed the FIFO through the log's name.
    ASSERT_NE(st.st_nlink, 0U) << "the FIFO was removed, after " << counts.done << " swaps";
    const std::vector<std::string> lines = compressionLines(inst.takeReportLines());
    // A compressed round must hold the log's exact content and leave no log behind.
    if (lines == std::vector<std::string>{compressLine(inst, name)}) {
      ++compressed;
      EXPECT_TRUE(gunzip(inst, name + ".gz").content == content);
      EXPECT_FALSE(fs::exists(inst.log() / name));
    } else {
      // Passed over or failed: the log is whole, and goes out of the way.
      ++kept;
      // Takes the text after the last space, so "Failed to compress [x] (2)" counts under "(2)".
      for (const std::string& line : lines) ++failures[line.substr(line.rfind(' ') + 1)];
      // Any round that did not compress must leave the log byte for byte as written.
      EXPECT_EQ(e2e::readFile(inst.log() / name), content) << testing::PrintToString(lines);
      // Removed, so a later round's run does not try this log again.
      fs::remove(inst.log() / name);
    }
  }
  ::close(fifo);
  // Every round's temporary names must be gone by the end.
  EXPECT_TRUE(inst.temporaryNames().empty()) << testing::PrintToString(inst.temporaryNames());
  std::cout << "[ NOTE     ] " << kRounds
            << " compressions with a FIFO swapped in and out: " << compressed << " compressed, "
            << kept << " kept (failures by code: " << testing::PrintToString(failures)
            << "), the FIFO never removed\n";
}

TEST(CompressTest, TheSweepAgesTheCopyOutWhenTheOriginalWouldHaveAgedOut) {
  Installation inst;
  // Two days old: younger than the 7-day limit, so compressed.
  const std::string young = dated("httpd_access.log", 2);
  // Nine days old: past the limit, so deleted.
  const std::string old = dated("httpd_error.log", 9);
  inst.file(young, daysAgo(2), "young");
  inst.file(old, daysAgo(9), "old");
  // An expired dated log is the sweep's: deleted, never compressed.
  EXPECT_EQ(inst.run({"--compress", "7"}).status, 1);
  const std::vector<std::string> first = inst.takeReportLines();
  // The deleted names hold only the old log.
  EXPECT_EQ(support::listedNames(first), std::vector<std::string>{old});
  EXPECT_EQ(compressionLines(first), std::vector<std::string>{compressLine(inst, young)});
  // The young log's .gz is all that remains.
  EXPECT_EQ(inst.entries(), std::set<std::string>{young + ".gz"});

  // A limit of 3 days still keeps the .gz of the 2-day-old log.
  EXPECT_EQ(inst.run({"--compress", "3"}).status, 0);
  EXPECT_EQ(inst.entries().count(young + ".gz"), 1U);
  inst.takeReportLines();
  // Without --compress and with a 1-day limit, the .gz of the 2-day-old log is deleted as its
  // original would have been.
  EXPECT_EQ(inst.run({"1"}).status, 1);
  EXPECT_EQ(support::listedNames(inst.takeReportLines()), std::vector<std::string>{young + ".gz"});
  EXPECT_TRUE(inst.entries().empty());
}

TEST(CompressTest, TheDryRunChangesNothingAndShowsWhatTheRunDoes) {
  Installation inst;
  const std::string content = accessLog(kChunk + 7);
  std::string finished;
  {
    Installation maker;
    maker.file(dated("httpd_error.log"), daysAgo(1), content);
    EXPECT_EQ(maker.run({"--compress", "7"}).status, 0);
    finished = e2e::readFile(maker.log() / (dated("httpd_error.log") + ".gz"));
  }
  // Two access logs to compress, an error log whose finished copy is already there, and a relay
  // log whose .gz name is taken by other bytes.
  inst.file(dated("httpd_access.log"), daysAgo(1), content);
  inst.file(dated("httpd_access.log", 2), daysAgo(2), content);
  inst.file(dated("httpd_error.log"), daysAgo(1), content);
  inst.file(dated("httpd_error.log") + ".gz", daysAgo(1), finished);
  inst.file(dated("httpd_relay.log"), daysAgo(1), content);
  inst.file(dated("httpd_relay.log") + ".gz", daysAgo(1), "taken");
  // What a run killed in the middle of a copy leaves.
  inst.file("." + dated("httpd_access.log", 3) + ".gz.cleanlogs-0123456789abcdef", daysAgo(0),
            "part of a copy");
  // Taken so the dry run's effect on the directory can be compared.
  const e2e::Snapshot before = inst.snapshot();

  const e2e::Run dry = inst.run({"-n", "--compress", "7"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  // The dry run leaves the directory exactly as it was.
  EXPECT_EQ(inst.snapshot(), before);
  const std::vector<std::string> predicted = compressionLines(e2e::textLines(dry.out));
  // Four lines: two access logs compressed, the error log finished from its copy, and the relay
  // log failing on its taken name.
  EXPECT_EQ(predicted.size(), 4U) << testing::PrintToString(predicted);

  EXPECT_EQ(inst.run({"--compress", "7"}).status, 0);
  // The real run reports exactly what the dry run predicted.
  EXPECT_EQ(compressionLines(inst.reportLines()), predicted);
  EXPECT_TRUE(inst.temporaryNames().empty());
}

TEST(CompressTest, ARunKilledAtAnyMomentLeavesTheLogOrItsWholeCopyAndTheNextRunFinishes) {
  SKIP_ON_WINDOWS("the program is killed as a Linux process");
  constexpr int kRounds = 24;
  // Eight chunks and 3 bytes, so a run lasts long enough to be killed at various points.
  const std::string content = accessLog(8 * kChunk + 3);
  const std::string name = dated();
  // How long a whole run takes here, for where to kill it.
  double runSeconds = 0;
  {
    Installation inst;
    inst.file(name, daysAgo(1), content);
    const auto begin = std::chrono::steady_clock::now();
    ::waitpid(start(inst, {"--compress", "7"}), nullptr, 0);
    // The measured time of one uninterrupted run sets the range the kills are spread over.
    runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  // Seeded from the device, so each test run kills at different moments.
  std::mt19937 random(std::random_device{}());
  std::map<std::string, int> where;
  for (int round = 0; round < kRounds; ++round) {
    Installation inst;
    inst.file(name, daysAgo(1), content);
    // Uniform from 0 to 1.1 times a run's length, so some kills land after the run has ended: for
    // a 0.5 s run, up to 0.55 s.
    const auto delay = std::chrono::duration<double>(
        std::uniform_real_distribution<double>(0, runSeconds * 1.1)(random));
    const pid_t pid = start(inst, {"--compress", "7"});
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // What the killed run left, recorded as flags.
    const bool original = fs::exists(inst.log() / name);
    const bool copy = fs::exists(inst.log() / (name + ".gz"));
    const bool temporary = !inst.temporaryNames().empty();
    const bool report = !inst.reports().empty();
    where[std::string(original ? "log" : "") + (copy ? " gz" : "") +
          (temporary ? " temporary" : "") + (report ? " report" : "")]++;
    // Neither the log nor its copy would mean the content was lost; the later checks would be
    // meaningless, so the round stops here.
    ASSERT_TRUE(original || copy) << "round " << round << ": neither the log nor its copy";
    if (original) {
      // A log that remains must be whole.
      EXPECT_TRUE(e2e::readFile(inst.log() / name) == content) << "round " << round;
    }
    if (copy) {
      const Unzipped gz = gunzip(inst, name + ".gz");
      // A .gz that remains must be a valid gzip holding the exact content.
      EXPECT_TRUE(gz.valid && gz.content == content) << "round " << round;
    }
    for (const std::string& r : inst.reports()) fs::remove(inst.log() / r);
    // Whatever the kill left, the next run must end with only a whole .gz and no log or temporary
    // name.
    EXPECT_EQ(inst.run({"--compress", "7"}).status, 0);
    EXPECT_EQ(inst.entries().count(name), 0U) << "round " << round;
    EXPECT_TRUE(gunzip(inst, name + ".gz").content == content) << "round " << round;
    EXPECT_TRUE(inst.temporaryNames().empty()) << "round " << round;
  }
  std::cout << "killed at (what was left, in " << kRounds << " rounds):";
  // Prints each left-over state with how many rounds ended in it.
  for (const auto& [state, count] : where) std::cout << " [" << state << "] " << count;
  std::cout << "\n";
}
