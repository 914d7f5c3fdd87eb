#pragma once
// The resident pages of code a driver brought into the process. A driver's libraries (lavapipe's
// LLVM is about 90 MB once its code has run) may stay mapped after the device ends, since some
// cannot be unloaded; their clean pages are let go instead, so the resident set falls back to
// what it was before the device. They come back from the page cache if the device is made again.
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

namespace platform::gpu::detail {

// The files mapped into the process now.
std::set<std::string> mappedFiles();

// Lets go of the resident pages of every private mapping of a file outside `kept` that is
// neither writable nor holds a page of its own (nothing in it was ever written), so its pages are
// the file's and come back unchanged when touched. Returns the bytes that were resident there.
std::size_t releaseCleanFilePages(const std::set<std::string>& kept);

// Whether `folder` is on a local disk: not in memory (a copy there would cost as much) and not on a
// network share, whose pages read back later could fail and take the library with them.
bool isLocalDisk(const std::filesystem::path& folder);

// A library that cannot be unloaded keeps its relocated data (the loader's writes, made read-only
// afterwards: 8 MB for lavapipe's LLVM) as the process's own pages, which nothing can drop. For the
// loaded libraries whose files are outside `kept`, copies those pages into an unnamed file in
// `folder` and maps the copy in their place: the same bytes, now a file's pages, which the kernel
// drops and reads back like code. Done only where `folder` is on a local disk: not in memory (tmpfs),
// where the copy would cost as much, nor on a network share. Returns the bytes moved.
std::size_t moveRelocatedDataToFile(const std::set<std::string>& kept, const std::filesystem::path& folder);

}  // namespace platform::gpu::detail
