// The names under which files are made before they take their own, and the
// retry that makes a file under a name no other file has.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"

namespace ovix::core {

// The name a file that is to be named `name` is made under first: hidden,
// marked as this tool's, and unique to the attempt: "." · `name` ·
// ".cleanlogs-" · 16 random hexadecimal digits.
std::wstring temporaryName(const std::wstring& name);

// Whether `entry` is a name that temporaryName(`name`) gives.
bool isTemporaryName(std::wstring_view entry, std::wstring_view name);

// How often a file is tried under a new random name when the one tried is
// taken: a taken name is never reused, and after this many collisions
// something other than chance is at work.
inline constexpr int kNameAttempts = 16;

// Calls `create()`, which makes a file under a name of its own choice each
// time and returns it with its status (a platform::Result), until a file is
// open, the failure is another than a taken name (platform::isAlreadyExists),
// or kNameAttempts tries are spent. Returns the last result.
template <class Create>
auto createUnderFreshName(Create create) {
  decltype(create()) made;
  for (int attempt = 0; attempt < kNameAttempts && !made.value.isOpen(); ++attempt) {
    made = create();
    if (!made.value.isOpen() && !platform::isAlreadyExists(made.status.code())) break;
  }
  return made;
}

// Creates the staged file of `name` in `directory` under a temporary name
// of its own (platform::StagedFile::create with temporaryName(`name`)),
// retried under a new one while the one tried is taken.
platform::Result<platform::StagedFile> stageUnderTemporaryName(const platform::Directory& directory,
                                                               const std::wstring& name);

}  // namespace ovix::core
