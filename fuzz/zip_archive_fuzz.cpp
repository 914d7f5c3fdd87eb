// libFuzzer target for the zip reader: any bytes as an archive unpack into a fresh folder or are
// refused with ZipError, and nothing ever lands outside that folder.
// fuzz-libs: platform_archive
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/archive/ZipArchive.h"

namespace zip_archive_fuzz {

using fuzzinput::check;
namespace fs = std::filesystem;

VANTOR_FUZZ_TARGET(zip_archive_fuzz) {
    static const fs::path root = fs::temp_directory_path() / ("zip-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "target");
    {
        std::ofstream out(root / "in.zip", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        platform::archive::extractZip(root / "in.zip", root / "target", {1000, 1 << 20});
    } catch (const platform::archive::ZipError&) {
    }
    std::size_t outside = 0;
    for (const auto& entry : fs::directory_iterator(root)) outside += entry.path().filename() != "target" && entry.path().filename() != "in.zip";
    check(outside == 0);
    fs::remove_all(root);
    return 0;
}

}  // namespace zip_archive_fuzz
