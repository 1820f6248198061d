// The floors of the sweep benchmark: the least work a sweep of a log
// directory can do, with nothing reported and nothing checked. Every entry
// whose name contains ".log" (in any case) gets a status read, and an entry
// last written before the limit is removed:
//
//   sweep_floor DIRECTORY @SECONDS.FRACTION IN_FLIGHT
//
// With IN_FLIGHT 1 one thread does it all (a plain stat and unlink loop);
// with more, that many threads take the names in turn, so that as many
// status reads and removals are in flight at once. The names are read first
// and whole. Prints the number of entries removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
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

int main(int argc, char** argv) {
  timespec limit{};
  const int threads = argc == 4 ? std::atoi(argv[3]) : 0;
  if (argc != 4 || !parseLimit(argv[2], limit) || threads < 1) {
    std::fprintf(stderr, "usage: sweep_floor DIRECTORY @SECONDS.FRACTION IN_FLIGHT\n");
    return 2;
  }
  DIR* directory = opendir(argv[1]);
  if (directory == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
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
