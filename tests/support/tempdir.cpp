/*
 * Makes a directory with a random name under the system temporary directory and removes it, with
 * its contents, on destruction.
 */
#include "support/tempdir.h"

#include <random>
#include <stdexcept>

namespace support {

TempDir::TempDir() {
  std::mt19937_64 random{std::random_device{}()};
  // create_directory returns false when the name exists, so a clash draws a new number.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("cleanlogs_test." + std::to_string(random()));
    if (std::filesystem::create_directory(path)) {
      path_ = path;
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made");
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace support
