/*
 * Runs a Python helper that writes a picture into the test's temporary directory, then reads that
 * file back into memory, giving nothing when either half fails.
 */
#include "support/FacePictures.h"

#include <fstream>

#include "support/ChildProcess.h"

namespace testsupport {

std::optional<FacePicture> astronaut(const TempDir& dir, const std::string& kind) {
    const auto file = dir.path() / (kind + ".bgra");
    const std::string helper = std::string(VANTOR_SOURCE_DIR) + "/tests/support/astronaut.py";
    if (runChild({"/usr/bin/python3", helper, kind, file.string()}, environmentWithDisplay(""),
                 {(dir.path() / "astronaut.log").string(), true, true}, std::chrono::seconds(60)) != 0)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    FacePicture p;
    if (!(in >> p.width >> p.height) || p.width <= 0 || p.height <= 0 || p.width > 4096 || p.height > 4096) return std::nullopt;
    // Skips the single byte between the height and the pixels. The pixels are binary, so skipping
    // whitespace in general could eat the first of them.
    in.get();
    p.bgra.resize(std::size_t(p.width) * std::size_t(p.height) * 4);
    in.read(reinterpret_cast<char*>(p.bgra.data()), std::streamsize(p.bgra.size()));
    if (!in) return std::nullopt;
    return p;
}

}  // namespace testsupport
