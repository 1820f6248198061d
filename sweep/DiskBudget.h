// The disk budget: after the sweep and the compression, the oldest logs are
// deleted while the log directory's file system has less room than asked
// for.
#pragma once

#include <cstdint>
#include <string>

// The room a run keeps free on the log directory's file system
// (--keep-free=AMOUNT): a share of the file system's size, or a number of
// bytes.
struct FreeSpaceFloor {
  // The amount as it was given ("10%", "512M"), for the report.
  std::string amount;
  // 1 to 100 for a share of the size; 0 when `bytes` gives the floor.
  unsigned percent = 0;
  std::uint64_t bytes = 0;

  // The floor in bytes on a file system of `size` bytes: the share of it
  // rounded up to a whole byte, or `bytes`.
  [[nodiscard]] std::uint64_t on(std::uint64_t size) const noexcept;
};
