// Reading a run's report: which entries the sweep listed, which removals
// failed, the lines of the other phases. The sweep meets entries in the
// order the file system lists them, so what it reports is compared as a
// set (sorted), or with its part of the report put in an order of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

// The lines of `text` without their "\n" (a last line without one counts
// too).
std::vector<std::string> splitLines(std::string_view text);

// The lines that start with `prefix`, in their order.
std::vector<std::string> linesStarting(const std::vector<std::string>& lines,
                                       std::string_view prefix);

// The names the sweep listed, as the report shows them (escaped), sorted.
// A listing line is the name, "[", the high half of its last write, "] - "
// and its date and time; it lies between the sweep's "clean " line and its
// count line "Delete [N] files".
std::vector<std::string> listedNames(const std::vector<std::string>& lines);

// The sweep's failure lines, "Delete : PATH failed (CODE)", sorted.
std::vector<std::string> failureLines(const std::vector<std::string>& lines);

// The lines with the sweep's part in an order of its own: each listing
// line stays together with the failure lines that follow it, and these
// groups are sorted; all other lines stay where they are.
std::vector<std::string> withSweepSorted(const std::vector<std::string>& lines);

}  // namespace support
