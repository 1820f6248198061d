// The creation time Linux keeps no settable field for: the fresh-log step
// records it in the extended attribute user.cleanlogs.created of the file,
// as its file time in decimal ticks. Tests set it to make a log "created
// yesterday" (a clock moved forward would make fresh files look old, since
// the kernel's file times do not move with it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/filetime.h"

namespace support {

// The attribute's text for a file created at `created`, or at `unixSeconds`
// (seconds since 1970).
std::string creationStampText(ovix::platform::FILETIME created);
std::string creationStampText(std::int64_t unixSeconds);

// Sets the attribute of the entry at `path` (not following a link), or of
// the open file `fd`, to `text`, whatever it holds. False when it could not
// (errno says why).
bool setCreationStamp(const std::filesystem::path& path, std::string_view text);
bool setCreationStamp(int fd, std::string_view text);

// The attribute's text on the entry at `path` (not following a link);
// empty when there is none.
std::string creationStampOf(const std::filesystem::path& path);

}  // namespace support
