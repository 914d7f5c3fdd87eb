#pragma once
// Finding the subject of a picture: a masker takes an image and gives back a one-channel mask
// of its foreground (1 on the subject, 0 behind it), as a pixel buffer with its format, width,
// height and row length. The system masker finds what stands out from the picture's background
// (SubjectMasker.h); another back end implements `ForegroundMasker` (docs/vision.md).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace platform::vision {

// Four-character pixel format codes, as the masks are tagged.
constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) << 24 | std::uint32_t(std::uint8_t(b)) << 16 |
           std::uint32_t(std::uint8_t(c)) << 8 | std::uint32_t(std::uint8_t(d));
}
// One 32-bit float a pixel, native byte order.
inline constexpr std::uint32_t oneComponentFloat32 = fourCC('L', '0', '0', 'f');
// One byte a pixel (a format a back end might give instead; not a mask this system reads).
inline constexpr std::uint32_t oneComponent8 = fourCC('L', '0', '0', '8');

struct MaskBuffer {
    std::uint32_t format = oneComponentFloat32;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::vector<std::uint8_t> bytes;  // height rows of bytesPerRow
};

struct MaskResult {
    enum class Status { mask, noSubject, unavailable, failed };
    Status status = Status::unavailable;
    std::optional<MaskBuffer> buffer;  // with `mask` only: at the image's own size
    std::string message;                // for logs; never shown to users
};

class ForegroundMasker {
public:
    virtual ~ForegroundMasker() = default;
    // False when this computer cannot find subjects at all.
    virtual bool available() const = 0;
    // The foreground of every subject of the image together. Runs on any thread; may take long.
    virtual MaskResult foregroundMask(const Image& image) = 0;
};

// The system's masker, shared by every caller.
std::shared_ptr<ForegroundMasker> systemForegroundMasker();

}  // namespace platform::vision
