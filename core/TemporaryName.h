// The names under which files are made before they take their own.
#pragma once

#include <string>
#include <string_view>

// The name a file that is to be named `name` is made under first: hidden,
// marked as this tool's, and unique to the attempt: "." · `name` ·
// ".cleanlogs-" · 16 random hexadecimal digits.
std::wstring temporaryName(const std::wstring& name);

// Whether `entry` is a name that temporaryName(`name`) gives.
bool isTemporaryName(std::wstring_view entry, std::wstring_view name);
