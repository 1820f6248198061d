// The names under which files are made before they take their own, and the
// retry that makes a file under a name no other file has.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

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

// Calls `create(error)`, which makes a file under a name of its own choice
// each time and returns it (open or not), until a file is open, the
// failure is another than a taken name (platform::isAlreadyExists), or
// kNameAttempts tries are spent. Returns the last result; `error` holds its
// code when it is not open.
template <class Create>
auto createUnderFreshName(Create create, platform::ErrorCode& error) {
  decltype(create(error)) file;
  for (int attempt = 0; attempt < kNameAttempts && !file.isOpen(); ++attempt) {
    file = create(error);
    if (!file.isOpen() && !platform::isAlreadyExists(error)) break;
  }
  return file;
}

// Creates the staged file of `name` in `directory` under a temporary name
// of its own (platform::StagedFile::create with temporaryName(`name`)),
// retried under a new one while the one tried is taken. On failure the
// result is not open and `error` holds the code.
platform::StagedFile stageUnderTemporaryName(const platform::Directory& directory,
                                             const std::wstring& name, platform::ErrorCode& error);
