#pragma once
// Where a test build injects GPU faults (tests/support/GpuFaults.h installs a source through its
// friend). The product installs none: every question below answers "no fault" after one load.
#include <atomic>
#include <string>

#include "platform/gpu/Types.h"

namespace platform::gpu {

class FaultSource {
public:
    virtual bool noDevice() = 0;
    virtual bool functionMissing(const std::string& name) = 0;
    virtual bool storageUnsupported(PixelFormat format) = 0;
    // Each consumes one failure when it answers true.
    virtual bool takeCommandBufferFailure() = 0;
    virtual bool takeEncoderFailure() = 0;
    virtual bool takeTextureAllocationFailure() = 0;
    virtual bool takeExecutionFailure() = 0;

protected:
    ~FaultSource() = default;
};

class FaultSeam {
public:
    static FaultSource* source() { return source_.load(std::memory_order_acquire); }

private:
    friend class ScopedFaults;
    static std::atomic<FaultSource*> source_;
};

namespace fault {
// One question to the source, if one is installed.
inline bool ask(bool (FaultSource::*question)()) {
    auto* s = FaultSeam::source();
    return s && (s->*question)();
}
inline bool noDevice() { return ask(&FaultSource::noDevice); }
inline bool functionMissing(const std::string& name) {
    auto* s = FaultSeam::source();
    return s && s->functionMissing(name);
}
inline bool storageUnsupported(PixelFormat format) {
    auto* s = FaultSeam::source();
    return s && s->storageUnsupported(format);
}
inline bool takeCommandBufferFailure() { return ask(&FaultSource::takeCommandBufferFailure); }
inline bool takeEncoderFailure() { return ask(&FaultSource::takeEncoderFailure); }
inline bool takeTextureAllocationFailure() { return ask(&FaultSource::takeTextureAllocationFailure); }
inline bool takeExecutionFailure() { return ask(&FaultSource::takeExecutionFailure); }
}  // namespace fault

}  // namespace platform::gpu
