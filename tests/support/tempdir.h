// A temporary directory of a test.
#pragma once

#include <filesystem>
#include <string>

namespace support {

// A new, empty directory under the system's temporary directory, removed
// with all it holds when the object goes: also when an assertion ends the
// test early.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace support
