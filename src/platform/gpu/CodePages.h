#pragma once
// The resident pages of code a driver brought into the process. A driver's libraries (lavapipe's
// LLVM is about 90 MB once its code has run) may stay mapped after the device ends, since some
// cannot be unloaded; their clean pages are let go instead, so the resident set falls back to
// what it was before the device. They come back from the page cache if the device is made again.
#include <cstddef>
#include <set>
#include <string>

namespace platform::gpu::detail {

// The files mapped into the process now.
std::set<std::string> mappedFiles();

// Lets go of the resident pages of every private mapping of a file outside `kept` that is
// neither writable nor holds a page of its own (nothing in it was ever written), so its pages are
// the file's and come back unchanged when touched. Returns the bytes that were resident there.
std::size_t releaseCleanFilePages(const std::set<std::string>& kept);

}  // namespace platform::gpu::detail
