// What the OS layer's backends share: the pieces written on top of the
// calls each backend provides.

#include "platform/platform.h"

#include <cstdio>

namespace platform {

std::string localDateStamp(const FILETIME& now) {
  SYSTEMTIME local;
  if (!fileTimeToLocalTime(now, local)) return {};
  char text[16];
  (void)std::snprintf(text, sizeof text, "%04u%02u%02u", unsigned{local.year},
                      unsigned{local.month}, unsigned{local.day});
  return text;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    removeTemporary();
    file_ = std::move(other.file_);
    directory_ = std::move(other.directory_);
    temporaryName_ = std::move(other.temporaryName_);
    name_ = std::move(other.name_);
  }
  return *this;
}

}  // namespace platform
