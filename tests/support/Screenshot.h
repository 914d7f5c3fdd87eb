#pragma once
// A screenshot of an Xvfb display's root window through xwd, read back as 0xRRGGBB per pixel.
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

// Absent (with a test failure added) when xwd fails or writes something unreadable.
std::optional<Shot> screenshot(const Xvfb& xvfb, const std::filesystem::path& file);

}  // namespace testsupport
