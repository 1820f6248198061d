// A gzip decoder that owes nothing to compress/: the deflate library's own
// reading of gzip, members and all, to check what compress/ writes. One
// source per library (gzip_reference_libdeflate.cpp, gzip_reference_zlib.cpp),
// picked by the build as the library itself is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reference {

// Decodes every member of `gzip` into `out` and counts them in `members`.
// Returns false when the data is not one or more complete, valid members.
bool gunzip(std::string_view gzip, std::string& out, std::size_t& members);

// `data` as one gzip member made by the library itself.
std::string gzip(std::string_view data);

}  // namespace reference
