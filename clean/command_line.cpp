/*
 * Turns the command-line text into Options. splitWords cuts the text at blanks, and readOptions
 * walks the words once, sorting each into a flag, a checked option value or the ordinary words. It
 * keeps the first unknown and the first unusable option word for the caller to report. The value
 * readers (readSignal, readMetricsFile, readDepth, readFreeSpaceFloor) signal failure, which
 * readOptions turns into `invalid`. readDayCount and rotationRequested read the ordinary words
 * afterwards, and sweepDepth lets --depth win over the environment's value.
 */
#include "clean/command_line.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

#include "clean/version.h"
#include "sweep/sweep.h"

namespace ovix::clean {

using ovix::core::String;

namespace {

// Whether `word` looks like an option: "--" and more, or "-" and a letter.
// "-3" and "-" do not: they are words the day count reads.
bool looksLikeOption(std::string_view word) {
  if (word.size() < 2 || word[0] != '-') return false;
  const char c = word[1];
  return c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads the value of --signal=PIDFILE[:SIGNAL] into `options`; false when
// it names no PID file or an empty signal. A PID file whose path holds a
// colon is given with its signal: the value splits at its last colon.
bool readSignal(std::string_view value, Options& options) {
  // Splitting at the last colon: "/run/httpd.pid:SIGUSR1" gives the file "/run/httpd.pid" and the
  // signal "USR1". "/run/httpd.pid" alone keeps HUP, and "/run/httpd.pid:" leaves an empty signal,
  // which fails.
  const std::size_t colon = value.rfind(':');
  std::string_view name = "HUP";
  if (colon != std::string_view::npos) {
    name = value.substr(colon + 1);
    value = value.substr(0, colon);
    // Dropping the prefix makes "SIGTERM" and "TERM" store the same name; "SIG" alone leaves an
    // empty name, refused below.
    if (name.starts_with("SIG")) name.remove_prefix(3);
  }
  if (value.empty() || name.empty()) return false;
  options.signalPidFile = value;
  options.signalName = name;
  return true;
}

// The value of the option `name` in `word`: what follows "=" in
// "name=value", empty for the bare "name"; nothing when `word` is another.
std::optional<std::string_view> valueOf(std::string_view word, std::string_view name) {
  // Matching the prefix is not enough: "--depthx" starts with "--depth" but has no "=", so it is
  // another word and ends up in `unknown`. ("--depth=8", "--depth") gives "8", and a bare
  // "--depth" gives an empty value, which every caller here refuses.
  if (!word.starts_with(name)) return std::nullopt;
  word.remove_prefix(name.size());
  if (word.empty()) return word;
  if (word.front() != '=') return std::nullopt;
  return word.substr(1);
}

// The opening of a quoted --metrics value. It is checked before the word is otherwise read, so
// that a path with blanks reaches readMetricsFile whole.
constexpr std::string_view kQuotedMetrics = "--metrics=\"";

// Joins all[i], which opens a quotation, and the words after it up to the
// first that ends it (ends with a quotation mark) into all[i], with single
// blanks, and drops the words joined. Nothing changes when all[i] ends its
// quotation itself, or no word does.
void joinQuoted(std::vector<String>& all, std::size_t i) {
  // A word longer than the opening that ends with '"' closes its own quotation. The bare opening
  // `--metrics="` is not longer, so it still looks for a closing word.
  if (all[i].size() > kQuotedMetrics.size() && all[i].ends_with('"')) return;
  std::size_t last = i + 1;
  while (last < all.size() && !all[last].ends_with('"')) ++last;
  if (last == all.size()) return;
  // `--metrics="C:\Program` and `Files\x.prom"` become `--metrics="C:\Program Files\x.prom"`.
  // splitWords drops empty pieces, so a run of blanks inside the quotation comes back as one
  // blank.
  for (std::size_t k = i + 1; k <= last; ++k) all[i] << " " << all[k];
  // Erasing only after i keeps readOptions' reference to all[i] valid, and its loop goes on with
  // the word after the closing one.
  all.erase(all.begin() + static_cast<std::ptrdiff_t>(i + 1),
            all.begin() + static_cast<std::ptrdiff_t>(last + 1));
}

// Reads the value of --metrics=FILE into `options`: the file's path, the
// quotation marks around it dropped. False when it names no file, or
// opens a quotation it does not close.
bool readMetricsFile(std::string_view value, Options& options) {
  // An unclosed quotation reaches here when joinQuoted found no closing word, and fails. A lone
  // '"' is too short to be both the opening and the closing mark.
  if (value.starts_with('"')) {
    if (value.size() < 2 || !value.ends_with('"')) return false;
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty()) return false;
  options.metricsFile = value;
  return true;
}

}  // namespace

Options readOptions(const String& commandLine) {
  Options options;
  bool optionsEnded = false;
  // Keeps only the first unusable option word, so the message names that one.
  const auto refuse = [&options](std::string_view word) {
    if (options.invalid.empty()) options.invalid = word;
  };
  std::vector<String> all = splitWords(commandLine);
  for (std::size_t i = 0; i < all.size(); ++i) {
    String& word = all[i];
    // A quoted --metrics value runs on to the word that ends the quotation.
    if (!optionsEnded && word.starts_with(kQuotedMetrics)) joinQuoted(all, i);
    const std::string_view w = word;
    // After "--" every word is ordinary, whatever it looks like.
    if (optionsEnded || !looksLikeOption(w)) {
      options.words.push_back(std::move(word));
    } else if (w == "-h" || w == "--help") {
      options.help = true;
    } else if (w == "--version") {
      options.version = true;
    } else if (w == "-n" || w == "--dry-run") {
      options.dryRun = true;
    } else if (w == "-v" || w == "--verbose") {
      options.verbose = true;
    } else if (w == "--compress") {
      options.compress = true;
    } else if (w == "--") {
      optionsEnded = true;
    } else if (const auto value = valueOf(w, "--exit-status")) {
      // Anything else is refused, a bare --exit-status included; of several valid ones, the last
      // wins.
      if (*value == "errors" || *value == "count") {
        options.errorStatus = *value == "errors";
      } else {
        refuse(w);
      }
    } else if (const auto pidFile = valueOf(w, "--signal")) {
      if (!readSignal(*pidFile, options)) refuse(w);
    } else if (const auto depth = valueOf(w, "--depth")) {
      // readDepth gives 0 for anything outside 1 to kMaxSweepDepth, so 0 here means refused, and
      // depth stays 0 as if it were not given.
      options.depth = readDepth(*depth);
      if (options.depth == 0) refuse(w);
    } else if (const auto file = valueOf(w, "--metrics")) {
      if (!readMetricsFile(*file, options)) refuse(w);
    } else if (const auto amount = valueOf(w, "--keep-free")) {
      // An unusable amount gives nothing, which both marks the word invalid and leaves no floor
      // set.
      options.keepFree = readFreeSpaceFloor(*amount);
      if (!options.keepFree) refuse(w);
    } else if (options.unknown.empty()) {
      options.unknown = w;
    }
  }
  return options;
}

const char* usageText() {
  return "Usage: cleanlogs [OPTION]... [DAYS [true]]\n"
         "\n"
         "Run from the installation's bin/ directory, beside ../log. Deletes every\n"
         "entry of ../log whose name contains \".log\" (in any case) and that was last\n"
         "written more than DAYS days ago (default 2; a day counts 23 h 55 min 57 s).\n"
         "With the second word \"true\" it first renames each of httpd_access.log,\n"
         "httpd_error.log and httpd_relay.log that was created on an earlier day to a\n"
         "dated name and leaves a fresh empty log in its place. The report of the run\n"
         "goes to a new file ../log/<unique>Tarnwick.log.\n"
         "\n"
         "Options, recognised wherever they stand (\"--\" ends them):\n"
         "  -n, --dry-run     change nothing; print the report the run would write\n"
         "  -v, --verbose     print the report on standard output too\n"
         "      --compress    after the sweep, compress each dated web-server log that\n"
         "                    no process has open to NAME.gz, and remove it once the\n"
         "                    copy is proven and in place\n"
         "      --exit-status=errors\n"
         "                    exit with how the run went (see below), not the count\n"
         "      --signal=PIDFILE[:SIGNAL]\n"
         "                    when a log was renamed, send SIGNAL (default HUP) to the\n"
         "                    process whose id PIDFILE holds, then check for up to 5 s\n"
         "                    that no process still writes a renamed log (not\n"
         "                    available on Windows)\n"
         "      --keep-free=AMOUNT\n"
         "                    after the sweep and the compression, delete the\n"
         "                    oldest logs first while the file system of ../log has\n"
         "                    less than AMOUNT free: N% of its size, or a size (512M,\n"
         "                    20G, 1T; a plain number is bytes); never the three\n"
         "                    web-server logs, a log a process has open, a directory\n"
         "                    or a file with more than one name\n"
         "      --depth=N     check and remove N entries at once (1 to 256; also\n"
         "                    CLEANLOGS_DEPTH=N); by default 64 where removals\n"
         "                    wait on the disk (a discard mount, a network file\n"
         "                    system, or as timed), else 1\n"
         "      --metrics=FILE\n"
         "                    after the report, replace FILE with the run's metrics\n"
         "                    for a monitoring system's textfile collector (none in\n"
         "                    a dry run)\n"
         "  -h, --help        print this help and exit\n"
         "      --version     print the version and exit\n"
         "\n"
         "Exit status: the number of entries the run tried to delete (254 for 254 or\n"
         "more); 255 for an invalid DAYS or option or a ../log without a matching\n"
         "entry. With --exit-status=errors: 0 the run went well, 1 something failed\n"
         "(each failure is in the report), 2 an invalid DAYS or option, 3 a ../log\n"
         "without a matching entry, 4 the report could not be written.\n";
}

std::string versionText() {
  return std::string("cleanlogs ") + CLEANLOGS_VERSION +
         "\n"
         "Copyright (C) 2026 the cleanlogs developers\n"
         "License MIT: <https://opensource.org/license/mit>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::vector<String> splitWords(const String& commandLine) {
  std::vector<String> words;
  commandLine.explode(" ", words, true);
  return words;
}

int readDayCount(const std::string& word) {
  std::size_t i = 0;
  // Blank, tab, line feed, vertical tab, form feed and carriage return: the characters isspace
  // takes in the C locale.
  const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < word.size() && isSpace(word[i])) ++i;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  // Accumulate towards the sign's limit so that INT_MIN itself reads exactly.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long value = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    value = value * 10 + (word[i] - '0');
    // The cap is checked after every digit, so value stays below ten times the limit and cannot
    // overflow long long. "-99999999999" stops at the limit and returns INT_MIN, "99999999999"
    // returns INT_MAX, and "12abc" returns 12.
    if (value >= limit) {
      value = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

bool rotationRequested(const std::vector<String>& words) {
  // Compared exactly, so "True" or "yes" asks for no rotation.
  return words.size() >= 2 && words[1] == "true";
}

std::size_t readDepth(std::string_view text) {
  std::size_t value = 0;
  for (const char c : text) {
    // Any non-digit, a sign or blank included, makes the whole text unusable.
    if (c < '0' || c > '9') return 0;
    // Clamping at kMaxSweepDepth + 1 stops a long run of digits from overflowing while still
    // marking the value too large. Once the value gets there, every further digit leaves it there.
    value = std::min(value * 10 + static_cast<std::size_t>(c - '0'), sweep::kMaxSweepDepth + 1);
  }
  return value > sweep::kMaxSweepDepth ? 0 : value;
}

std::optional<sweep::FreeSpaceFloor> readFreeSpaceFloor(std::string_view text) {
  sweep::FreeSpaceFloor floor;
  floor.amount = text;
  const bool share = text.ends_with('%');
  if (share) text.remove_suffix(1);
  unsigned shift = 0;
  if (!share && !text.empty()) {
    constexpr std::string_view kUnits = "KMGTPE";
    // Clearing bit 0x20 upper-cases a letter, so "20g" reads as "20G"; a digit turns into a
    // control character that no unit matches.
    const char last = static_cast<char>(text.back() & ~0x20);  // upper case
    if (const std::size_t unit = kUnits.find(last); unit != std::string_view::npos) {
      // Each unit is 1024 times the one before: K shifts by 10, M by 20, and so on up to E by 60.
      shift = 10 * static_cast<unsigned>(unit + 1);
      text.remove_suffix(1);
    }
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0) return std::nullopt;
  if (share) {
    // The unit letters do not apply to a share, so "5K%" fails on the K.
    if (value > 100) return std::nullopt;
    floor.percent = static_cast<unsigned>(value);
    return floor;
  }
  // "512M" gives 512 << 20 = 536870912 bytes. "16E" would need 16 << 60 = 2^64, which is beyond
  // UINT64_MAX >> 60 = 15, so it is refused.
  if (value > (UINT64_MAX >> shift)) return std::nullopt;
  floor.bytes = value << shift;
  return floor;
}

std::optional<std::size_t> sweepDepth(const Options& options, const char* environment) {
  // A depth given on the command line is never 0, since readOptions refuses 0.
  if (options.depth != 0) return options.depth;
  // An unset variable gives 0, which lets the sweep choose.
  if (environment == nullptr) return 0;
  const std::size_t depth = readDepth(environment);
  // A variable that is set but unusable gives nothing, unlike an unset one.
  if (depth == 0) return std::nullopt;
  return depth;
}

}  // namespace ovix::clean
