#pragma once
// The public-domain astronaut photograph python3-skimage ships (512 × 512), as BGRA rows: alone
// ("one"), twice side by side ("two"), mirrored ("mirrored") or blurred ("blurred").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testsupport {

struct FacePicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgra;
    int stride() const { return width * 4; }
};

// None when python3-skimage is missing or the helper fails.
std::optional<FacePicture> astronaut(const TempDir& dir, const std::string& kind);

}  // namespace testsupport
