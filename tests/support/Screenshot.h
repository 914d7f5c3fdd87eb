#pragma once
// A screenshot of an Xvfb display's root window as the screen shows it (a compositor's picture
// included), kept as an XWD file and read back as 0xRRGGBB per pixel.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/Xvfb.h"

namespace testsupport {

struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[std::size_t(y) * width + x]; }
};

// Absent (with a test failure added) when the display cannot be read or the file written.
std::optional<Shot> screenshot(const Xvfb& xvfb, const std::filesystem::path& file);

}  // namespace testsupport
