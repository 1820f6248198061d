/*
 * Table-driven checks of how the cleanup tool reads its command line: the day count, the rotation
 * word, the options, the sweep depth and the free-space floor. readOptions splits one text into
 * words, takes out each option it knows wherever it stands, stops after the first "--", names the
 * first unknown option in unknown and the first unusable value in invalid, and leaves the rest in
 * words. Each loop puts the row's input into its failure message.
 */
#include <climits>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "clean/command_line.h"
#include "sweep/sweep.h"

namespace ovix::clean {

// The rows fix readDayCount's rules: leading blanks and tabs are skipped, one sign is taken,
// digits run to the first other character, and no leading digits gives 0. Out of range it clamps
// rather than wraps: "4294967297" is 2^32 + 1, which a 32-bit wrap would make 1, yet INT_MAX is
// expected.
TEST(CommandLineTest, DayCountReadsLikeAtoiButSaturates) {
  struct Case {
    const char* word;
    int days;
  };
  // Quotes are not stripped: "\"7\"" starts with a quote, not a digit, so it reads as 0, while
  // "7\ttrue" stops at the tab and gives 7.
  const Case cases[] = {
      {"7", 7},
      {"3days", 3},
      {"abc", 0},
      {"0", 0},
      {"-3", -3},
      {"+4", 4},
      {" \t5", 5},
      {"\"7\"", 0},
      {"7\ttrue", 7},
      {"", 0},
      {"-", 0},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"4294967297", INT_MAX},
      {"99999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(readDayCount(c.word), c.days) << '"' << c.word << '"';
}

// splitWords separates only at spaces, so "7\ttrue" is one word and asks for nothing. The second
// word must be exactly "true": other case, quotes or an extra letter make it false, and a third
// word changes nothing.
TEST(CommandLineTest, OnlyASecondWordTrueAsksForRotation) {
  struct Case {
    const char* text;
    std::size_t words;
    bool rotate;
  };
  const Case cases[] = {
      {"", 0, false},     {"7", 1, false},          {"7 true", 2, true},   {"7 TRUE", 2, false},
      {"7 1", 2, false},  {"7 true more", 3, true}, {"7\ttrue", 1, false}, {"7 \"true\"", 2, false},
      {"true", 1, false}, {"7 truex", 2, false},
  };
  for (const Case& c : cases) {
    const auto words = splitWords(ovix::core::String(c.text));
    EXPECT_EQ(words.size(), c.words) << '"' << c.text << '"';
    EXPECT_EQ(rotationRequested(words), c.rotate) << '"' << c.text << '"';
  }
}

namespace {

// Rebuilds the words as one space-separated text so a row can state its expected words as a
// string; no words gives "".
std::string joined(const std::vector<ovix::core::String>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

// Short and long forms set the same flag, and an option after the day count still counts. A lone
// "-", a negative number or a quoted word stays a word. The first "--" is dropped and ends
// options, so a second one is a word. Unknown option-like words leave words and the first is kept,
// while later known options still apply. "-nh" is not split, and as tabs separate nothing, "-n\t7"
// is one unknown word.
TEST(CommandLineTest, OptionsAreRecognisedWhereverTheyStand) {
  struct Case {
    const char* text;
    bool help, version, dryRun, verbose;
    const char* unknown;
    const char* words;
  };
  const Case cases[] = {
      {"", false, false, false, false, "", ""},
      {"7 true", false, false, false, false, "", "7 true"},
      {"-n 7 true", false, false, true, false, "", "7 true"},
      {"--dry-run  7", false, false, true, false, "", "7"},
      // After the day count an option is still an option: no real run by
      // mistake.
      {"7 -n", false, false, true, false, "", "7"},
      {"7 true --dry-run", false, false, true, false, "", "7 true"},
      {"7 true -v more", false, false, false, true, "", "7 true more"},
      {"7 --verbose true", false, false, false, true, "", "7 true"},
      {"7 --help", true, false, false, false, "", "7"},
      {"-n --version -h", true, true, true, false, "", ""},
      // Words that do not look like options stay words for the day count.
      {"-3 true", false, false, false, false, "", "-3 true"},
      {"- 7", false, false, false, false, "", "- 7"},
      {"\"-n\" 7", false, false, false, false, "", "\"-n\" 7"},
      {"true", false, false, false, false, "", "true"},
      // "--" ends the options, wherever it stands.
      {"-n -- --help 7", false, false, true, false, "", "--help 7"},
      {"-- 7 -n", false, false, false, false, "", "7 -n"},
      {"7 -- -v true", false, false, false, false, "", "7 -v true"},
      {"-- --", false, false, false, false, "", "--"},
      // Anything else that looks like an option is refused, wherever it
      // stands: the first one is named.
      {"--dry 7", false, false, false, false, "--dry", "7"},
      {"7 true --bogus --help", true, false, false, false, "--bogus", "7 true"},
      {"-x 7", false, false, false, false, "-x", "7"},
      {"7 -N", false, false, false, false, "-N", "7"},
      {"-nh 7", false, false, false, false, "-nh", "7"},
      {"-n\t7", false, false, false, false, "-n\t7", ""},
      {"---n 7", false, false, false, false, "---n", "7"},
      {"--help=all", false, false, false, false, "--help=all", ""},
      {"--exit-statusx", false, false, false, false, "--exit-statusx", ""},
  };
  for (const Case& c : cases) {
    const Options o = readOptions(ovix::core::String(c.text));
    EXPECT_EQ(o.help, c.help) << '"' << c.text << '"';
    EXPECT_EQ(o.version, c.version) << '"' << c.text << '"';
    EXPECT_EQ(o.dryRun, c.dryRun) << '"' << c.text << '"';
    EXPECT_EQ(o.verbose, c.verbose) << '"' << c.text << '"';
    EXPECT_EQ(o.unknown, c.unknown) << '"' << c.text << '"';
    // No row here holds a value option, so invalid stays empty; unknown and invalid are reported
    // apart.
    EXPECT_EQ(o.invalid, "") << '"' << c.text << '"';
    EXPECT_EQ(joined(o.words), c.words) << '"' << c.text << '"';
  }
}

// --exit-status= takes only "errors" or "count", the last one winning. --signal= splits at the
// last colon, defaults to HUP and drops a leading "SIG"; an empty path, empty name or bare "SIG"
// is refused. A refused value sets nothing: "--signal=/run/x.pid:" leaves the pid file empty.
// "/run/a:b.pid" yields the name "b.pid" with invalid still empty.
TEST(CommandLineTest, ExitStatusAndSignalTakeTheirValues) {
  struct Case {
    const char* text;
    bool errorStatus;
    const char* pidFile;
    const char* signal;
    const char* invalid;
  };
  const Case cases[] = {
      {"7 true", false, "", "HUP", ""},
      {"--exit-status=errors 7", true, "", "HUP", ""},
      {"7 true --exit-status=count", false, "", "HUP", ""},
      {"--exit-status=errors --exit-status=count", false, "", "HUP", ""},
      {"--signal=/run/nginx.pid 7 true", false, "/run/nginx.pid", "HUP", ""},
      {"7 true --signal=/run/nginx.pid:USR1", false, "/run/nginx.pid", "USR1", ""},
      {"--signal=/run/x.pid:SIGUSR2", false, "/run/x.pid", "USR2", ""},
      // The value splits at its last colon: a path with a colon needs its
      // signal (and one without is read as naming a signal, then refused).
      {"--signal=/run/a:b.pid:TERM", false, "/run/a:b.pid", "TERM", ""},
      {"--signal=/run/a:b.pid", false, "/run/a", "b.pid", ""},
      {"--signal=/a.pid --signal=/b.pid:USR1", false, "/b.pid", "USR1", ""},
      // Values that cannot be used; the first such word is named.
      {"--exit-status=ERRORS 7", false, "", "HUP", "--exit-status=ERRORS"},
      {"--exit-status", false, "", "HUP", "--exit-status"},
      {"--exit-status= --exit-status=x", false, "", "HUP", "--exit-status="},
      {"--signal", false, "", "HUP", "--signal"},
      {"--signal=", false, "", "HUP", "--signal="},
      {"--signal=:HUP", false, "", "HUP", "--signal=:HUP"},
      {"--signal=/run/x.pid:", false, "", "HUP", "--signal=/run/x.pid:"},
      {"--signal=/run/x.pid:SIG", false, "", "HUP", "--signal=/run/x.pid:SIG"},
  };
  for (const Case& c : cases) {
    const Options o = readOptions(ovix::core::String(c.text));
    EXPECT_EQ(o.errorStatus, c.errorStatus) << '"' << c.text << '"';
    EXPECT_EQ(o.signalPidFile, c.pidFile) << '"' << c.text << '"';
    EXPECT_EQ(o.signalName, c.signal) << '"' << c.text << '"';
    EXPECT_EQ(o.invalid, c.invalid) << '"' << c.text << '"';
    EXPECT_EQ(o.unknown, "") << '"' << c.text << '"';
  }
}

// The value is everything after the first '=', so "a=b.prom" stays whole; the last one wins. A
// value opening with a double quote runs across blanks to its closing quote, both removed,
// backslashes kept. An unclosed quote is refused under its first blank-separated word, and an
// empty value, quoted or not, is refused.
TEST(CommandLineTest, MetricsTakesAFileAndRefusesNone) {
  struct Case {
    const char* text;
    const char* file;
    const char* invalid;
  };
  const Case cases[] = {
      {"7 true", "", ""},
      {"--metrics=/var/lib/x/app.prom 7 true", "/var/lib/x/app.prom", ""},
      {"7 --metrics=a=b.prom", "a=b.prom", ""},
      {"--metrics=a.prom --metrics=b.prom", "b.prom", ""},
      {"-- --metrics=a.prom", "", ""},
      {R"(--metrics="C:\Program Files\in\x.prom" 7 true)", R"(C:\Program Files\in\x.prom)", ""},
      {R"(--metrics="/a b c/x.prom")", "/a b c/x.prom", ""},
      {R"(--metrics="/a.prom" 7)", "/a.prom", ""},
      {R"(-- --metrics="/a b.prom")", "", ""},
      {R"(--metrics="/a b.prom 7 true)", "", R"(--metrics="/a)"},
      {R"(--metrics=")", "", R"(--metrics=")"},
      {R"(--metrics="")", "", R"(--metrics="")"},
      {"--metrics", "", "--metrics"},
      {"--metrics= 7", "", "--metrics="},
  };
  for (const Case& c : cases) {
    const Options o = readOptions(ovix::core::String(c.text));
    EXPECT_EQ(o.metricsFile, c.file) << '"' << c.text << '"';
    EXPECT_EQ(o.invalid, c.invalid) << '"' << c.text << '"';
    EXPECT_EQ(o.unknown, "") << '"' << c.text << '"';
  }
}

// sweepDepth gives 0 when neither the option nor the environment names a depth, and an empty
// optional when the environment's value is refused. The option beats the environment and the last
// --depth wins. Only 1 to kMaxSweepDepth is taken, which the rows show is 256. A refused option is
// named in invalid by readOptions. The environment is stricter than the day count: a leading blank
// or plus sign refuses it.
TEST(CommandLineTest, TheSweepsDepthComesFromTheOptionElseTheEnvironment) {
  struct Case {
    const char* text;
    const char* environment;  // CLEANLOGS_DEPTH, or null when not set
    std::optional<std::size_t> depth;
    const char* invalid;
  };
  // The empty optional marks a refused environment value, apart from 0, which means no depth was
  // asked for.
  const std::optional<std::size_t> refused;
  const Case cases[] = {
      // Neither: the sweep chooses.
      {"7 true", nullptr, 0, ""},
      {"7 true", "8", 8, ""},
      {"7 --depth=1 true", "8", 1, ""},
      {"--depth=16 --depth=2", nullptr, 2, ""},
      {"--depth=256", nullptr, sweep::kMaxSweepDepth, ""},
      {"7", "256", sweep::kMaxSweepDepth, ""},
      // What is no number from 1 to 256 is refused, from either place,
      // however far beyond.
      {"--depth=257", nullptr, 0, "--depth=257"},
      {"--depth=184467440737095516160", nullptr, 0, "--depth=184467440737095516160"},
      {"7", "257", refused, ""},
      {"7", "99999999999999999999999", refused, ""},
      {"--depth=0 7", nullptr, 0, "--depth=0"},
      {"--depth=-1", nullptr, 0, "--depth=-1"},
      {"--depth=4x", nullptr, 0, "--depth=4x"},
      {"--depth=", nullptr, 0, "--depth="},
      {"--depth", nullptr, 0, "--depth"},
      {"7", "", refused, ""},
      {"7", "0", refused, ""},
      {"7", " 8", refused, ""},
      {"7", "+8", refused, ""},
  };
  for (const Case& c : cases) {
    const Options o = readOptions(ovix::core::String(c.text));
    EXPECT_EQ(o.invalid, c.invalid) << '"' << c.text << '"';
    // sweepDepth is asked only when readOptions took every value, so a row with an invalid option
    // has its depth column left uncompared.
    if (o.invalid.empty()) {
      EXPECT_EQ(sweepDepth(o, c.environment), c.depth)
          << '"' << c.text << "\" with " << (c.environment ? c.environment : "nothing");
    }
  }
}

TEST(CommandLineTest, TheWordsReadAsTheWholeTextReadsWithoutOptions) {
  // Taking the options out must not change how the remaining words are
  // split or read, blanks and tabs included.
  for (const char* rest : {"7 true", "7  true", " 7\ttrue", "2days and more", "\"7\" true", ""}) {
    const auto expected = splitWords(ovix::core::String(rest));
    // Options go before, after and on both sides of the text, one a value option, and the
    // remaining words must equal splitting the option-free text directly.
    for (const std::string& text : {std::string("-n --dry-run ") + rest, rest + std::string(" -v"),
                                    std::string("--exit-status=errors ") + rest + " -n"}) {
      EXPECT_EQ(readOptions(ovix::core::String(text)).words, expected) << text;
    }
  }
}

// --compress takes no value: "--compress=yes" is an unknown option, not an invalid value, and
// "--compres" is no abbreviation.
TEST(CommandLineTest, CompressIsAnOptionWhereverItStands) {
  struct Case {
    const char* text;
    bool compress;
    const char* unknown;
    const char* words;
  };
  const Case cases[] = {
      {"7 true", false, "", "7 true"},
      {"--compress 7 true", true, "", "7 true"},
      {"7 true --compress -n", true, "", "7 true"},
      {"-- --compress 7", false, "", "--compress 7"},
      {"--compress=yes 7", false, "--compress=yes", "7"},
      {"--compres 7", false, "--compres", "7"},
  };
  for (const Case& c : cases) {
    const Options o = readOptions(ovix::core::String(c.text));
    EXPECT_EQ(o.compress, c.compress) << '"' << c.text << '"';
    EXPECT_EQ(o.unknown, c.unknown) << '"' << c.text << '"';
    EXPECT_EQ(joined(o.words), c.words) << '"' << c.text << '"';
  }
}

// The value is a percentage from 1 to 100 or a byte count with an optional one-letter binary
// suffix in either case, each step 1024: "512M" is 512 << 20. Zero, signs, fractions, two-letter
// suffixes and results past 64 bits are refused: "16E" is 2^64, as is "17179869184G" (2^34 << 30),
// while "15E" fits.
TEST(CommandLineTest, KeepFreeTakesAShareOrABinarySize) {
  struct Case {
    const char* text;
    unsigned percent;
    std::uint64_t bytes;
    const char* invalid;  // the word refused, or "" when the value is taken
  };
  const Case cases[] = {
      {"--keep-free=10% 7", 10, 0, ""},
      {"7 --keep-free=1%", 1, 0, ""},
      {"--keep-free=100%", 100, 0, ""},
      {"--keep-free=4096", 0, 4096, ""},
      {"--keep-free=512M", 0, 512ULL << 20, ""},
      {"--keep-free=20g", 0, 20ULL << 30, ""},
      {"--keep-free=1T", 0, 1ULL << 40, ""},
      {"--keep-free=2k", 0, 2048, ""},
      {"--keep-free=15E", 0, 15ULL << 60, ""},
      {"--keep-free=18446744073709551615", 0, UINT64_MAX, ""},
      {"--keep-free=0", 0, 0, "--keep-free=0"},
      {"--keep-free=0%", 0, 0, "--keep-free=0%"},
      {"--keep-free=0G", 0, 0, "--keep-free=0G"},
      {"--keep-free=-5%", 0, 0, "--keep-free=-5%"},
      {"--keep-free=101%", 0, 0, "--keep-free=101%"},
      {"--keep-free=abc", 0, 0, "--keep-free=abc"},
      {"--keep-free=", 0, 0, "--keep-free="},
      {"--keep-free", 0, 0, "--keep-free"},
      {"--keep-free=%", 0, 0, "--keep-free=%"},
      {"--keep-free=M", 0, 0, "--keep-free=M"},
      {"--keep-free=18446744073709551616", 0, 0, "--keep-free=18446744073709551616"},
      {"--keep-free=16E", 0, 0, "--keep-free=16E"},
      {"--keep-free=17179869184G", 0, 0, "--keep-free=17179869184G"},
      {"--keep-free=1.5G", 0, 0, "--keep-free=1.5G"},
      {"--keep-free=10%M", 0, 0, "--keep-free=10%M"},
      {"--keep-free=5MB", 0, 0, "--keep-free=5MB"},
      {"--keep-free=+5G", 0, 0, "--keep-free=+5G"},
      {"--keep-free=5Q", 0, 0, "--keep-free=5Q"},
  };
  for (const Case& c : cases) {
    const Options o = readOptions(ovix::core::String(c.text));
    EXPECT_EQ(o.invalid, c.invalid) << '"' << c.text << '"';
    if (*c.invalid != '\0') continue;
    ASSERT_TRUE(o.keepFree) << '"' << c.text << '"';
    EXPECT_EQ(o.keepFree->percent, c.percent) << '"' << c.text << '"';
    EXPECT_EQ(o.keepFree->bytes, c.bytes) << '"' << c.text << '"';
  }
  EXPECT_FALSE(readOptions(ovix::core::String("7 true")).keepFree);
  // The report shows the amount as it was given.
  EXPECT_EQ(readOptions(ovix::core::String("--keep-free=20g")).keepFree->amount, "20g");
}

// on gives percent of the size rounded up: 10% of 1001 is 100.1, so 101; 1% of 99 gives 1. The 50%
// row needs no overflowing product: UINT64_MAX is odd, so half rounded up is UINT64_MAX / 2 + 1. A
// floor in bytes comes back unchanged.
TEST(CommandLineTest, AShareOfTheFileSystemIsRoundedUpToAByte) {
  struct Case {
    unsigned percent;
    std::uint64_t size, floor;
  };
  const Case cases[] = {
      {10, 1000, 100},
      {10, 1001, 101},
      {1, 99, 1},
      {100, 777, 777},
      {33, 0, 0},
      {50, UINT64_MAX, UINT64_MAX / 2 + 1},
      {100, UINT64_MAX, UINT64_MAX},
  };
  for (const Case& c : cases) {
    sweep::FreeSpaceFloor floor;
    floor.percent = c.percent;
    EXPECT_EQ(floor.on(c.size), c.floor) << c.percent << "% of " << c.size;
  }
  sweep::FreeSpaceFloor bytes;
  bytes.bytes = 5;
  EXPECT_EQ(bytes.on(1000), 5U);
}

}  // namespace ovix::clean
