// The floors of the sweep benchmark: the least work a sweep of a log
// directory can do, with nothing reported and nothing checked. Every entry
// whose name contains ".log" (in any case) gets a status read, and an entry
// last written before the limit is removed:
//
//   sweep_floor DIRECTORY @SECONDS.FRACTION IN_FLIGHT
//   sweep_floor DIRECTORY @SECONDS.FRACTION calls
//
// With IN_FLIGHT 1 one thread does it all (a plain stat and unlink loop);
// with more, that many threads take the names in turn, so that as many
// status reads and removals are in flight at once. The names are read first
// and whole, and taken in the order the directory lists them.
//
// With "calls" one thread makes the system calls cleanlogs makes for each
// entry, in the best order there is: the whole directory sorted by inode
// number. Every entry gets its status read; an expired one is opened, its
// status read through the descriptor, leased, the lease asked after, its
// name's status read again (the identity check), removed and closed.
// Nothing is reported and no outcome looked at beyond what the next call
// needs. Prints the number of entries removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool containsLog(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    if (p[0] == '.' && (p[1] | 0x20) == 'l' && (p[2] | 0x20) == 'o' && (p[3] | 0x20) == 'g') {
      return true;
    }
  }
  return false;
}

bool parseLimit(const char* text, timespec& limit) {
  if (text[0] != '@') return false;
  char* end = nullptr;
  limit.tv_sec = std::strtoll(text + 1, &end, 10);
  limit.tv_nsec = 0;
  if (*end == '.') {
    long scale = 100'000'000;
    for (++end; *end >= '0' && *end <= '9' && scale > 0; ++end, scale /= 10) {
      limit.tv_nsec += (*end - '0') * scale;
    }
  }
  return *end == '\0';
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

// The calls cleanlogs makes to remove the expired regular file `name`.
bool removeAsTheSweepDoes(int directory, const char* name) {
  const int file =
      openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return false;
  struct stat own {};
  struct stat named {};
  const bool removed = fstat(file, &own) == 0 && fcntl(file, F_SETLEASE, F_WRLCK) == 0 &&
                       fcntl(file, F_GETLEASE) == F_WRLCK &&
                       fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       named.st_ino == own.st_ino && unlinkat(directory, name, 0) == 0;
  close(file);
  return removed;
}

int sameCalls(DIR* directory, const timespec& limit) {
  // A lease's break would end the process.
  (void)std::signal(SIGIO, SIG_IGN);
  const int fd = dirfd(directory);
  std::vector<std::pair<ino_t, std::string>> entries;
  while (const dirent* entry = readdir(directory)) {
    if (containsLog(entry->d_name)) entries.emplace_back(entry->d_ino, entry->d_name);
  }
  std::sort(entries.begin(), entries.end());
  long removed = 0;
  for (const auto& [inode, name] : entries) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (before(st.st_mtim, limit) && S_ISREG(st.st_mode) &&
        removeAsTheSweepDoes(fd, name.c_str())) {
      ++removed;
    }
  }
  closedir(directory);
  std::printf("%ld\n", removed);
  return 0;
}

int main(int argc, char** argv) {
  timespec limit{};
  const bool calls = argc == 4 && std::strcmp(argv[3], "calls") == 0;
  const int threads = argc == 4 && !calls ? std::atoi(argv[3]) : 0;
  if (argc != 4 || !parseLimit(argv[2], limit) || (threads < 1 && !calls)) {
    (void)std::fprintf(stderr, "usage: sweep_floor DIRECTORY @SECONDS.FRACTION IN_FLIGHT|calls\n");
    return 2;
  }
  DIR* directory = opendir(argv[1]);
  if (directory == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  if (calls) return sameCalls(directory, limit);
  const int fd = dirfd(directory);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory)) {
    if (containsLog(entry->d_name)) names.emplace_back(entry->d_name);
  }
  std::atomic<std::size_t> nextName{0};
  std::atomic<long> removed{0};
  const auto work = [&] {
    for (std::size_t i = nextName++; i < names.size(); i = nextName++) {
      struct stat st {};
      if (fstatat(fd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (before(st.st_mtim, limit) && unlinkat(fd, names[i].c_str(), 0) == 0) ++removed;
    }
  };
  if (threads == 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  }
  closedir(directory);
  std::printf("%ld\n", removed.load());
  return 0;
}
