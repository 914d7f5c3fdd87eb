#pragma once
// Faults a test can inject into the GPU layer, process-wide:
//
//   gpu::ScopedFaults faults({.noDevice = true});
//
// Counts are "the next N calls fail"; -1 means every call while the faults are in place.
#include <set>
#include <string>

#include "platform/gpu/Types.h"

namespace platform::gpu {

struct Faults {
    bool noDevice = false;                      // Device::systemDefault() and make() give null
    std::set<std::string> missingFunctions;     // Library::makeFunction gives null for these names
    int commandBufferFailures = 0;              // CommandQueue::makeCommandBuffer gives null
    int encoderFailures = 0;                    // make...CommandEncoder gives null
    int textureAllocationFailures = 0;          // Device::makeTexture gives null
    int executionFailures = 0;                  // committed command buffers end with an error
    // That many allocations or executions succeed before the failures above begin.
    int texturesBeforeFailures = 0, executionsBeforeFailures = 0;
    std::set<PixelFormat> noStorageFormats;     // the device cannot write these as storage images
};

void setFaults(const Faults& faults);
Faults currentFaults();

namespace fault {
bool noDevice();
bool functionMissing(const std::string& name);
bool storageUnsupported(PixelFormat format);
// Each consumes one from its count when it answers true.
bool takeCommandBufferFailure();
bool takeEncoderFailure();
bool takeTextureAllocationFailure();
bool takeExecutionFailure();
}  // namespace fault

class ScopedFaults {
public:
    explicit ScopedFaults(const Faults& faults) : previous_(currentFaults()) { setFaults(faults); }
    ~ScopedFaults() { setFaults(previous_); }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

private:
    Faults previous_;
};

}  // namespace platform::gpu
