#pragma once
// The subject of a cover for the depth look: the masker's foreground of the cover, scaled to a
// longest side of 512, made into a DepthMask image, computed once per image off the main thread
// and kept for the four newest covers. Covers are matched by the image's identity, never by
// content; each entry holds its image, so an identity stays taken while it is cached. A cover
// without a usable subject (or with no masker here) is kept as known, with no subject.
// Everything but the computation runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Lyrics/DepthMask.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/vision/Vision.h"

namespace tolvin {

class DepthSubject {
public:
    static constexpr int capacity = 4;
    static constexpr int maxSide = 512;

    using Mask = std::shared_ptr<const DepthMask::Image>;  // none: no usable subject
    using Done = std::function<void(const Mask&)>;

    // The system masker, the worker pool and the main queue.
    static DepthSubject& shared();
    DepthSubject(std::shared_ptr<platform::vision::ForegroundMasker> masker, platform::DispatchQueue& worker,
                 platform::DispatchQueue& main);
    ~DepthSubject();
    DepthSubject(const DepthSubject&) = delete;
    DepthSubject& operator=(const DepthSubject&) = delete;

    // Known (perhaps with no subject) or, outside, never analysed.
    struct Known {
        Mask mask;
    };
    std::optional<Known> cached(const platform::ImageRef& image) const;
    // `done` runs on the main queue: at once for a cached cover, else once the computation for
    // that cover ends (one computation per cover, however many ask).
    void request(const platform::ImageRef& image, Done done);

    // Off the main thread: the masker's subject of the image, or none.
    static std::optional<DepthMask::Image> mask(const platform::Image& image, platform::vision::ForegroundMasker& masker);
    // Longest side held to maxSide (never scaled up); none for an image under a pixel.
    static platform::ImageRef scaled(const platform::ImageRef& image, int maxSide);
    // The floats of a one-component 32-bit float buffer, rows read by their length; none for
    // any other format or a buffer shorter than its size says.
    static std::optional<DepthMask::Values> values(const platform::vision::MaskBuffer& buffer);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tolvin
