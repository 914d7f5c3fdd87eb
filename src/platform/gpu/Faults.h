#pragma once
// Where a test build injects GPU faults (tests/support/GpuFaults.h installs a source through its
// friend). The product installs none: every question below answers "no fault" after one load.
#include <atomic>
#include <string>

namespace platform::gpu {

class FaultSource {
public:
    virtual bool noDevice() = 0;
    virtual bool functionMissing(const std::string& name) = 0;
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
inline bool noDevice() {
    auto* s = FaultSeam::source();
    return s && s->noDevice();
}
inline bool functionMissing(const std::string& name) {
    auto* s = FaultSeam::source();
    return s && s->functionMissing(name);
}
inline bool takeCommandBufferFailure() {
    auto* s = FaultSeam::source();
    return s && s->takeCommandBufferFailure();
}
inline bool takeEncoderFailure() {
    auto* s = FaultSeam::source();
    return s && s->takeEncoderFailure();
}
inline bool takeTextureAllocationFailure() {
    auto* s = FaultSeam::source();
    return s && s->takeTextureAllocationFailure();
}
inline bool takeExecutionFailure() {
    auto* s = FaultSeam::source();
    return s && s->takeExecutionFailure();
}
}  // namespace fault

}  // namespace platform::gpu
