// Lines of a web server's access log, made up from a seed: the mix of
// clients, paths, statuses and agents that makes such a log compress about
// as a real one does. The same seed gives the same bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace testing_logs {

class LogLines {
 public:
  explicit LogLines(std::uint32_t seed) : state_(seed * 2654435761U + 1) {}

  // Fills all of `buffer` with the lines that follow. Allocates nothing, so
  // that a test of memory sees only what the code under test takes.
  void fill(std::span<char> buffer) {
    std::size_t at = 0;
    while (at < buffer.size()) {
      if (used_ == length_) {
        length_ = nextLine();
        used_ = 0;
      }
      const std::size_t n = std::min(length_ - used_, buffer.size() - at);
      std::memcpy(buffer.data() + at, line_ + used_, n);
      used_ += n;
      at += n;
    }
  }

  // The next `size` bytes of lines as one text.
  std::string take(std::size_t size) {
    std::string text(size, '\0');
    fill(text);
    return text;
  }

 private:
  std::uint32_t next(std::uint32_t below) {
    state_ = state_ * 1664525U + 1013904223U;
    return (state_ >> 8) % below;
  }
  // Small values far more often than large ones, as clients and pages are.
  std::uint32_t skewed(std::uint32_t below) { return next(1 + next(1 + next(below))); }

  // Makes the next line in line_; returns its length.
  std::size_t nextLine() {
    static constexpr const char* kPaths[] = {"/",
                                             "/index.html",
                                             "/static/css/site.css",
                                             "/static/js/app.js",
                                             "/favicon.ico",
                                             "/news/release-notes",
                                             "/docs/install-guide",
                                             "/shop/cart",
                                             "/api/v1/orders",
                                             "/blog/summer-sale",
                                             "/support/faq",
                                             "/static/img/logo.png",
                                             "/robots.txt"};
    static constexpr const char* kAgents[] = {
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
        "curl/8.4.0", "ExampleBot/2.1 (+https://bot.example.com/info)"};
    static constexpr int kStatuses[] = {200, 200, 200, 200, 200, 200, 304, 404, 301, 500};
    seconds_ += next(3);
    const std::uint32_t client = skewed(5000);
    const int n = std::snprintf(
        line_, sizeof line_,
        "%u.%u.%u.%u - - [11/Dec/2026:%02u:%02u:%02u +0000] \"GET %s?id=%u HTTP/1.1\" %d %u "
        "\"https://www.example.com%s\" \"%s\"\n",
        31 + client % 190, client * 7 % 256, client * 13 % 256, 1 + client % 254,
        seconds_ / 3600 % 24, seconds_ / 60 % 60, seconds_ % 60, kPaths[skewed(std::size(kPaths))],
        skewed(100000), kStatuses[next(std::size(kStatuses))], 200 + skewed(90000),
        kPaths[skewed(std::size(kPaths))], kAgents[client % std::size(kAgents)]);
    return std::min(static_cast<std::size_t>(n), sizeof line_ - 1);
  }

  std::uint32_t state_;
  std::uint32_t seconds_ = 0;
  char line_[512] = {};
  std::size_t length_ = 0;
  std::size_t used_ = 0;
};

}  // namespace testing_logs
