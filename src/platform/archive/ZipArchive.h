#pragma once
// Unpacking zip archives from outside, in process (libarchive), refusing whatever could write
// outside the target folder or fill the disk.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform::archive {

struct ZipLimits {
    std::uint64_t maxEntries = 100000;
    std::uint64_t maxBytes = std::uint64_t{1} << 30;  // of unpacked contents
};

// Why an archive was refused; the message names the entry or the limit.
struct ZipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Unpacks `archive` into the existing folder `target`. Refused (ZipError), before anything is
// written when the headers show it: more entries or bytes than the limits (the bytes are also
// counted while writing, whatever the headers claim), absolute paths, "..", hard links,
// devices, fifos and sockets, and links whose target leaves `target`. Nothing is written
// through a link. Modes keep their permission bits without setuid, setgid and sticky; owners
// are not restored. A refusal may leave a part of the contents in `target`, never outside.
void extractZip(const std::filesystem::path& archive, const std::filesystem::path& target, ZipLimits limits = {});

}  // namespace platform::archive
