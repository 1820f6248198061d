#include "sweep/DiskBudget.h"

std::uint64_t FreeSpaceFloor::on(std::uint64_t size) const noexcept {
  if (percent == 0) return bytes;
  // size * percent / 100 rounded up, without the product's overflow.
  const std::uint64_t whole = size / 100 * percent;
  const std::uint64_t rest = size % 100 * percent;
  return whole + rest / 100 + (rest % 100 != 0 ? 1 : 0);
}
