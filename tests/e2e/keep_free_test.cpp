// End-to-end runs of --keep-free on a small file system of their own: the
// oldest logs go until the floor holds, and nothing a run must keep.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/installation.h"

namespace fs = std::filesystem;
using e2e::daysAgo;
using e2e::Installation;
using e2e::Target;

namespace {

// Files are whole multiples of a page, so that the blocks they take are
// their size on tmpfs.
constexpr std::uint64_t kUnit = std::uint64_t{64} * 1024;

std::string units(double count) {
  return std::string(static_cast<std::size_t>(count * static_cast<double>(kUnit)), 'x');
}

// What the file system of log/ has free for a writer, as the program reads it.
std::uint64_t freeBytes(const Installation& inst) {
  struct statvfs fs {};
  if (::statvfs(inst.log().c_str(), &fs) != 0) return 0;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// The budget's part of a report: its first line, the names it listed (as
// the report shows them, sorted), its failure lines and its closing lines.
struct BudgetLines {
  std::string first;
  std::vector<std::string> listed;
  std::vector<std::string> failures;
  std::string deleted;  // "Keep free: deleted [N] files, [FREE] free"
  std::string failed;   // "Failed to keep ..." or ""
};

BudgetLines budgetLines(const std::vector<std::string>& lines) {
  BudgetLines budget;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.starts_with("keep free [")) {
      budget.first = line;
      inside = true;
    } else if (line.starts_with("Keep free: deleted [")) {
      budget.deleted = line;
      inside = false;
    } else if (line.starts_with("Failed to keep ")) {
      budget.failed = line;
    } else if (inside && line.starts_with("Delete : ")) {
      budget.failures.push_back(line);
    } else if (inside) {
      budget.listed.push_back(line.substr(0, line.find('[')));
    }
  }
  std::sort(budget.listed.begin(), budget.listed.end());
  return budget;
}

// The number in the `index`th pair of brackets of `line` (from 0).
std::uint64_t bracketed(const std::string& line, int index) {
  std::size_t open = std::string::npos;
  for (int i = 0; i <= index; ++i) open = line.find('[', open + 1);
  return std::stoull(line.substr(open + 1, line.find(']', open) - open - 1));
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A log directory on a 1 MiB tmpfs of its own, holding besides the live
// logs (the oldest of all) what the budget must never delete, older than
// any log it may: a log another process holds open, a log with two names
// and a directory named like a log; then the logs it may delete, one unit
// each, oldest first a1 to a5, t_b and t_c written at the same second, a6
// and a7. Empty when made, else why not.
std::string makeFullLogDirectory(Installation& inst) {
  if (std::string why = inst.mountTmpfsOnLog("size=1m,mode=0755"); !why.empty()) return why;
  inst.file("httpd_access.log", daysAgo(25), units(1));
  inst.file("httpd_error.log", daysAgo(25), units(1));
  inst.file("held.log", daysAgo(24), units(1));
  inst.file("linked.log", daysAgo(23), units(1));
  inst.directory("x.log", daysAgo(22));
  for (int i = 1; i <= 5; ++i)
    inst.file("a" + std::to_string(i) + ".log", daysAgo(15 - i), units(1));
  inst.file("t_b.log", daysAgo(9), units(1));
  inst.file("t_c.log", daysAgo(9), units(1));
  inst.file("a6.log", daysAgo(8), units(1));
  inst.file("a7.log.gz", daysAgo(7), units(1));
  fs::create_hard_link(inst.log() / "linked.log", inst.log() / "linked_too.log");
  return {};
}

// A floor that the oldest five and a half units make up: the sixth is
// t_b, which sorts before t_c of the same second.
std::string floorForFiveAndAHalf(const Installation& inst) {
  return "--keep-free=" + std::to_string(freeBytes(inst) + 5 * kUnit + kUnit / 2);
}

}  // namespace

TEST(KeepFreeTest, TheOldestGoUntilTheFloorHoldsAndNothingProtectedGoes) {
  Installation inst;
  if (const std::string why = makeFullLogDirectory(inst); !why.empty()) GTEST_SKIP() << why;
  const e2e::Holder holder(inst, "held.log", e2e::Holder::Mode::Reading);
  const std::string keepFree = floorForFiveAndAHalf(inst);
  const std::uint64_t floor = std::stoull(keepFree.substr(keepFree.find('=') + 1));

  const e2e::Run run = inst.run({keepFree, "30"});
  // The held log is tried first and stays; the six after it go.
  EXPECT_EQ(run.status, Target::current().status(7));
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> report = inst.takeReportLines();
  const BudgetLines budget = budgetLines(report);
  EXPECT_EQ(budget.listed,
            sorted({"held.log", "a1.log", "a2.log", "a3.log", "a4.log", "a5.log", "t_b.log"}));
  EXPECT_EQ(budget.failures, std::vector<std::string>{
                                 "Delete : " + Target::current().logPath("held.log") + " failed (" +
                                 std::to_string(Target::current().inUseError()) + ")"});
  ASSERT_FALSE(budget.first.empty());
  const std::string amount = std::to_string(floor);
  EXPECT_TRUE(budget.first.starts_with("keep free [" + amount + "] = [" + amount + "] bytes, ["))
      << budget.first;
  EXPECT_TRUE(budget.first.ends_with("] free : delete following files")) << budget.first;
  EXPECT_LT(bracketed(budget.first, 2), floor);
  EXPECT_TRUE(budget.deleted.starts_with("Keep free: deleted [6] files, [")) << budget.deleted;
  EXPECT_GE(bracketed(budget.deleted, 1), floor);
  EXPECT_EQ(budget.failed, "");
  // The budget's lines come after the sweep's.
  const auto at = [&report](const std::string& prefix) {
    return std::find_if(report.begin(), report.end(),
                        [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_LT(at("Delete ["), at("keep free ["));
  EXPECT_EQ(inst.entries(),
            (std::set<std::string>{"httpd_access.log", "httpd_error.log", "held.log", "linked.log",
                                   "linked_too.log", "x.log", "t_c.log", "a6.log", "a7.log.gz"}));

  // Once the floor holds, a run costs the budget no line.
  const e2e::Run again = inst.run({keepFree, "30"});
  EXPECT_EQ(again.status, 0);
  for (const std::string& line : inst.takeReportLines()) {
    EXPECT_FALSE(line.starts_with("keep free") || line.starts_with("Keep free")) << line;
  }
}

TEST(KeepFreeTest, TheDryRunNamesExactlyWhatTheRunThenDeletes) {
  Installation inst;
  if (const std::string why = makeFullLogDirectory(inst); !why.empty()) GTEST_SKIP() << why;
  // An expired log: what the sweep frees counts before the budget, in the
  // dry run as in the run.
  inst.file("expired.log", daysAgo(40), units(1));
  const e2e::Holder holder(inst, "held.log", e2e::Holder::Mode::Reading);
  const std::string keepFree = "--keep-free=" + std::to_string(freeBytes(inst) + 6 * kUnit);
  const e2e::Snapshot before = inst.snapshot();

  const e2e::Run dry = inst.run({"-n", keepFree, "30"});
  EXPECT_EQ(inst.snapshot(), before);
  const BudgetLines predicted = budgetLines(e2e::textLines(dry.out));
  const e2e::Run run = inst.run({keepFree, "30"});
  EXPECT_EQ(run.status, dry.status);
  const BudgetLines done = budgetLines(inst.takeReportLines());
  EXPECT_EQ(predicted.listed, done.listed);
  EXPECT_EQ(predicted.failures, done.failures);
  EXPECT_EQ(predicted.deleted.substr(0, predicted.deleted.find(',')),
            done.deleted.substr(0, done.deleted.find(',')));
  // The expired log, a1 to a5 and held.log (which stays).
  EXPECT_EQ(done.listed, sorted({"held.log", "a1.log", "a2.log", "a3.log", "a4.log", "a5.log"}));
  for (const std::string& name : done.listed) {
    EXPECT_EQ(inst.entries().count(name), name == "held.log" ? 1U : 0U) << name;
  }
}

TEST(KeepFreeTest, AFloorThatCannotBeMetDeletesAllItMayAndSaysSo) {
  struct Case {
    const char* status;  // --exit-status
    int expected;
  };
  for (const Case& c : {Case{"count", 3}, Case{"errors", 1}}) {
    Installation inst;
    if (const std::string why = inst.mountTmpfsOnLog("size=1m,mode=0755"); !why.empty()) {
      GTEST_SKIP() << why;
    }
    inst.file("httpd_access.log", daysAgo(5), units(4));
    for (const char* name : {"a.log", "b.LOG.1", "c.log.gz"}) inst.file(name, daysAgo(3), units(1));
    inst.file("other.txt", daysAgo(3), units(1));

    const e2e::Run run =
        inst.run({"--keep-free=100%", std::string("--exit-status=") + c.status, "30"});
    EXPECT_EQ(run.status, c.expected) << c.status;
    EXPECT_EQ(inst.entries(),
              (std::set<std::string>{"httpd_access.log", "other.txt", inst.reports().front()}));
    const BudgetLines budget = budgetLines(inst.takeReportLines());
    EXPECT_EQ(budget.listed, sorted({"a.log", "b.LOG.1", "c.log.gz"})) << c.status;
    EXPECT_TRUE(budget.first.starts_with("keep free [100%] = [1048576] bytes, [")) << budget.first;
    const std::uint64_t left = freeBytes(inst);
    EXPECT_EQ(budget.failed, "Failed to keep [1048576] bytes free: [" + std::to_string(left) +
                                 "] free, nothing more may be deleted");
  }
}

TEST(KeepFreeTest, ACompressionThatFailedForLackOfRoomSucceedsAfterTheBudget) {
  Installation inst;
  if (const std::string why = inst.mountTmpfsOnLog("size=1m,mode=0755"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // Random bytes do not compress: the copy needs as much room as the log.
  std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible
  std::string noise(static_cast<std::size_t>(4 * kUnit), '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  const std::string dated = "httpd_access_" + e2e::localDate(daysAgo(1)) + ".log";
  inst.file(dated, daysAgo(1), noise);
  for (int i = 1; i <= 4; ++i) inst.file("old" + std::to_string(i) + ".log", daysAgo(5), units(1));
  // What is left free holds no copy of the dated log.
  const std::uint64_t room = freeBytes(inst);
  inst.file("filler.log", daysAgo(0.1), std::string(room - 2 * kUnit, 'f'));
  const std::string keepFree = "--keep-free=" + std::to_string(freeBytes(inst) + 3 * kUnit);

  const e2e::Run run = inst.run({"--compress", keepFree, "--exit-status=errors", "30"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(inst.entries().count(dated), 0U);
  EXPECT_EQ(inst.entries().count(dated + ".gz"), 1U);
  EXPECT_EQ(inst.entries().count("filler.log"), 1U);
  EXPECT_EQ(inst.entries().count("old4.log"), 1U);
  const std::vector<std::string> report = inst.takeReportLines();
  const BudgetLines budget = budgetLines(report);
  // Of the four written at the same second, the first three by name.
  EXPECT_EQ(budget.listed, sorted({"old1.log", "old2.log", "old3.log"}));
  // Its first failure is not reported; the compression after the budget's
  // lines is.
  for (const std::string& line : report) {
    EXPECT_FALSE(line.starts_with("Failed to compress")) << line;
  }
  const auto compressed = std::find_if(report.begin(), report.end(), [](const std::string& line) {
    return line.starts_with("Compress [");
  });
  const auto budgetEnd = std::find_if(report.begin(), report.end(), [](const std::string& line) {
    return line.starts_with("Keep free: deleted");
  });
  EXPECT_LT(budgetEnd, compressed);
}
