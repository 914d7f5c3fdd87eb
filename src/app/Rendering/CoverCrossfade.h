#pragma once
// The cover's cross-fade on the GPU: for 0.6 s after a cover change every pass samples a pair of
// output textures holding the blend of the outgoing and incoming covers, rewritten by a compute
// step at the start of each frame.
#include <memory>
#include <mutex>

#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"

namespace tolvin {

class CoverCrossfade {
public:
    static constexpr double duration = 0.6;

    struct Pair {
        std::shared_ptr<platform::gpu::Texture> sharp;
        std::shared_ptr<platform::gpu::Texture> soft;
    };

    CoverCrossfade(Pair target, Pair shown, Pair last, double start,
                   std::shared_ptr<platform::gpu::ComputePipelineState> pipeline);

    // Encodes this frame's blend; false (nothing encoded) once finished or without an encoder.
    bool encode(platform::gpu::CommandBuffer& commands, double now) const;
    // The eased progress at `now` (0...1).
    double progress(double now) const;

    const Pair& target() const { return target_; }
    const Pair& shown() const { return shown_; }
    const Pair& last() const { return last_; }
    double start() const { return start_; }

    // Builds the blend's pipeline off the main thread, once per process.
    static void prewarm();
    // Lets the process's pipeline go (unless it is being built); the next use builds it again.
    static void releaseWhenUnused();
    // The process's pipeline for `device` (built now when prewarming has not finished), or none.
    static std::shared_ptr<platform::gpu::ComputePipelineState> pipeline(platform::gpu::Device& device);

private:
    Pair target_, shown_, last_;
    double start_;
    std::shared_ptr<platform::gpu::ComputePipelineState> pipeline_;
};

}  // namespace tolvin
