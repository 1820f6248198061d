/*
 * Reads and writes the creation stamp, the extended attribute user.cleanlogs.created, as decimal
 * ticks of a FILETIME. The Unix-seconds overload converts through fileTimeFromUnix first.
 */
#include "support/stamp.h"

#include <sys/xattr.h>

namespace support {

namespace {

constexpr const char* kAttribute = "user.cleanlogs.created";

}  // namespace

std::string creationStampText(ovix::platform::FILETIME created) {
  return std::to_string(ovix::platform::toTicks(created));
}

std::string creationStampText(std::int64_t unixSeconds) {
  return creationStampText(ovix::platform::fileTimeFromUnix(unixSeconds, 0));
}

bool setCreationStamp(const std::filesystem::path& path, std::string_view text) {
  // Flags 0 create the attribute or replace it.
  return lsetxattr(path.c_str(), kAttribute, text.data(), text.size(), 0) == 0;
}

bool setCreationStamp(int fd, std::string_view text) {
  return fsetxattr(fd, kAttribute, text.data(), text.size(), 0) == 0;
}

std::string creationStampOf(const std::filesystem::path& path) {
  char value[64];
  // A value over 64 bytes fails with ERANGE, and an empty value has size 0; both read as no stamp.
  const ssize_t size = lgetxattr(path.c_str(), kAttribute, value, sizeof value);
  return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace support
