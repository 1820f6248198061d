/*
 * Picks a run's report apart with regular expressions. sweepOf bounds the sweep's part: from after
 * the first "clean " line to the first count line after it. The other helpers look only inside
 * that part, so lookalike lines of other phases are not taken. Listing lines are told from failure
 * lines by their shape.
 */
#include "support/report.h"

#include <algorithm>
#include <regex>

namespace support {

namespace {

bool isListing(const std::string& line, std::string* name = nullptr) {
  // The name group is greedy, so only the last "[digits] - d/d/d d:d:d" tail is split off;
  // "a.log[1] - 1/2/3 4:5:6" gives "a.log".
  static const std::regex kListing(R"(^(.*)\[\d+\] - \d+/\d+/\d+ \d+:\d+:\d+$)");
  std::smatch match;
  if (!std::regex_match(line, match, kListing)) return false;
  if (name != nullptr) *name = match[1];
  return true;
}

bool isFailure(const std::string& line) {
  // A listing of a name that starts with "Delete : " would also start this way, so listing lines
  // are excluded.
  return line.starts_with("Delete : ") && !isListing(line);
}

// Where the sweep's lines are: after its "clean " line, before its count
// line (or the end).
struct Sweep {
  std::vector<std::string>::const_iterator begin;
  std::vector<std::string>::const_iterator end;
};

Sweep sweepOf(const std::vector<std::string>& lines) {
  static const std::regex kCount(R"(^Delete \[-?\d+\] files$)");
  auto begin = std::find_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("clean "); });
  // With no "clean " line, begin stays at the end and the sweep is empty.
  if (begin != lines.end()) ++begin;
  const auto end = std::find_if(begin, lines.end(),
                                [](const std::string& l) { return std::regex_match(l, kCount); });
  return {begin, end};
}

}  // namespace

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // A last line without "\n" is taken whole: "a\nb" gives "a", "b", while "a\n" gives only "a";
    // a "\r" is kept.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::vector<std::string> linesStarting(const std::vector<std::string>& lines,
                                       std::string_view prefix) {
  std::vector<std::string> found;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
               [&](const std::string& l) { return l.starts_with(prefix); });
  return found;
}

std::vector<std::string> listedNames(const std::vector<std::string>& lines) {
  const Sweep sweep = sweepOf(lines);
  std::vector<std::string> names;
  for (auto it = sweep.begin; it != sweep.end; ++it) {
    std::string name;
    if (isListing(*it, &name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> failureLines(const std::vector<std::string>& lines) {
  const Sweep sweep = sweepOf(lines);
  std::vector<std::string> found;
  std::copy_if(sweep.begin, sweep.end, std::back_inserter(found), isFailure);
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> withSweepSorted(const std::vector<std::string>& lines) {
  const Sweep sweep = sweepOf(lines);
  std::vector<std::vector<std::string>> groups;
  for (auto it = sweep.begin; it != sweep.end; ++it) {
    // Each listing opens a new group so its failure lines move with it; any lines before the first
    // listing form a group of their own.
    if (groups.empty() || isListing(*it)) groups.emplace_back();
    groups.back().push_back(*it);
  }
  std::sort(groups.begin(), groups.end());
  // Lines before and after the sweep are copied unchanged around the sorted groups.
  std::vector<std::string> result(lines.begin(), sweep.begin);
  for (const auto& group : groups) result.insert(result.end(), group.begin(), group.end());
  result.insert(result.end(), sweep.end, lines.end());
  return result;
}

}  // namespace support
