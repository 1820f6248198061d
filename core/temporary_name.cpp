/*
 * Makes the hidden name a file is first created under, recognises such names, and creates a staged
 * file under one, retrying with a fresh random suffix while the name is taken. temporaryName and
 * isTemporaryName share kMark and kDigits, so changing either changes both what is made and what
 * is recognised.
 */
#include "core/temporary_name.h"

#include <cstdint>
#include <random>

#include "platform/errors.h"
#include "platform/files.h"

namespace ovix::core {

namespace {

constexpr std::wstring_view kMark = L".cleanlogs-";
constexpr std::size_t kDigits = 16;

}  // namespace

std::wstring temporaryName(const std::wstring& name) {
  // One generator per process, seeded once on the first call.
  static std::mt19937_64 random{std::random_device{}()};
  std::uint64_t bits = random();
  std::wstring hex(kDigits, L'0');
  // Fills from the right, four bits per digit, so the 64 random bits give exactly 16 digits.
  for (auto digit = hex.rbegin(); digit != hex.rend(); ++digit, bits >>= 4) {
    *digit = L"0123456789abcdef"[bits & 0xF];
  }
  return L"." + name + std::wstring(kMark) + hex;
}

bool isTemporaryName(std::wstring_view entry, std::wstring_view name) {
  // The length alone rules out most names: for "a.log" only 1 + 5 + 11 + 16 = 33 characters can
  // match.
  if (entry.size() != 1 + name.size() + kMark.size() + kDigits || !entry.starts_with(L'.')) {
    return false;
  }
  entry.remove_prefix(1);
  if (!entry.starts_with(name)) return false;
  entry.remove_prefix(name.size());
  if (!entry.starts_with(kMark)) return false;
  entry.remove_prefix(kMark.size());
  // Only lower-case hex digits count, as temporaryName writes them.
  for (const wchar_t c : entry) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

platform::Result<platform::StagedFile> stageUnderTemporaryName(const platform::Directory& directory,
                                                               const std::wstring& name) {
  return createUnderFreshName(
      [&] { return platform::StagedFile::create(directory, temporaryName(name), name); });
}

}  // namespace ovix::core
