// Reading the command-line text into the options, the day count and the
// rotation switch.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/string.h"
#include "sweep/disk_budget.h"

namespace ovix::clean {

// What the words of the command-line text ask for.
struct Options {
  bool help = false;     // -h, --help
  bool version = false;  // --version
  bool dryRun = false;   // -n, --dry-run
  bool verbose = false;  // -v, --verbose: the report also on standard output
  // --compress: the dated logs compressed after the sweep.
  bool compress = false;
  // --exit-status=errors: the status tells how the run went instead of
  // giving the count (--exit-status=count, the default).
  bool errorStatus = false;
  // --signal=PIDFILE[:SIGNAL]: the PID file (empty when not asked for) and
  // the signal's name without "SIG" (HUP unless one is given).
  std::string signalPidFile;
  std::string signalName = "HUP";
  // --depth=N: N entries in flight in the sweep; 0 when not given.
  std::size_t depth = 0;
  // --metrics=FILE: where the run's metrics go for a monitoring system's
  // collector (empty when not asked for). A FILE with blanks is given in
  // double quotation marks (--metrics="C:\Program Files\x.prom"), which
  // join the words up to the one that closes them with single blanks.
  std::string metricsFile;
  // --keep-free=AMOUNT: the room kept free on the log directory's file
  // system; none when not given.
  std::optional<sweep::FreeSpaceFloor> keepFree;
  // The first word that looks like an option ("--" and more, or "-" and a
  // letter) but is none; empty when there is none.
  std::string unknown;
  // The first option word whose value cannot be used, such as
  // "--exit-status=maybe"; empty when there is none.
  std::string invalid;
  // The words that are no option, in their order: the day count, the
  // rotation switch and whatever further words there are.
  std::vector<ovix::core::String> words;
};

// Reads `commandLine`, split into words as splitWords splits it. The option
// words -h, --help, --version, -n, --dry-run, -v, --verbose, --compress,
// --exit-status=..., --signal=..., --depth=..., --keep-free=...,
// --metrics=... are recognised wherever they stand; a word "--" ends the
// options and is dropped itself, so that every word after it is an
// ordinary word. A word that looks like an option but is none goes to
// `unknown`, one of ours with a bad value to `invalid`.
// Every other word, "-3" and "\"-n\"" among them, is kept in `words`.
Options readOptions(const ovix::core::String& commandLine);

// The help text: how to call the program, what a run does, its exit status
// and where its report goes. Ends with a line end.
const char* usageText();

// The program's name and version, its copyright and its licence, as lines
// with their line ends.
std::string versionText();

// The words of the command-line text: the pieces between single blanks,
// without empty ones. Only " " separates; a tab is part of a word.
std::vector<ovix::core::String> splitWords(const ovix::core::String& commandLine);

// The leading integer of `word` as the C library's atoi reads it (leading
// white space skipped, an optional sign, then decimal digits up to the first
// other character; 0 when there are none), except that a number beyond the
// int range reads as the nearest int limit instead of wrapping around.
int readDayCount(const std::string& word);

// Whether the words ask for rotation: a second word that is exactly "true".
bool rotationRequested(const std::vector<ovix::core::String>& words);

// The number of entries the sweep may have in flight that `text` gives: a
// decimal number from 1 to kMaxSweepDepth, nothing else. 0 when `text` is
// no such number (one beyond kMaxSweepDepth, however far, included).
std::size_t readDepth(std::string_view text);

// The floor that `text` (the value of --keep-free) gives: "N%" with N a
// decimal number from 1 to 100, or a decimal number of bytes, optionally
// followed by one binary unit letter, K, M, G, T, P or E in either case
// (1K is 1024 bytes). Nothing for anything else: an empty text, 0 bytes
// or 0%, a sign, blanks, a fraction, another unit, or an amount beyond 64
// bits.
std::optional<sweep::FreeSpaceFloor> readFreeSpaceFloor(std::string_view text);

// How many entries the sweep has in flight: --depth=N when given, else the
// value of the environment variable CLEANLOGS_DEPTH (`environment`, null
// when it is not set), else 0: the sweep chooses. Nothing when the
// variable is set to anything readDepth() does not read.
std::optional<std::size_t> sweepDepth(const Options& options, const char* environment);

}  // namespace ovix::clean
