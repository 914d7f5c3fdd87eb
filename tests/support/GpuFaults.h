#pragma once
// Faults a test injects into the GPU layer, process-wide, for as long as the guard lives:
//
//   gpu::ScopedFaults faults({.noDevice = true});
//
// Counts are "the next N calls fail"; -1 means every call while the faults are in place.
#include <mutex>
#include <set>
#include <string>

#include "platform/gpu/Faults.h"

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

class ScopedFaults final : FaultSource {
public:
    explicit ScopedFaults(const Faults& faults) : faults_(faults), previous_(FaultSeam::source_.exchange(this)) {}
    ~ScopedFaults() { FaultSeam::source_.store(previous_); }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

private:
    bool noDevice() override {
        std::lock_guard lock(mutex_);
        return faults_.noDevice;
    }
    bool functionMissing(const std::string& name) override {
        std::lock_guard lock(mutex_);
        return faults_.missingFunctions.count(name) > 0;
    }
    bool storageUnsupported(PixelFormat format) override {
        std::lock_guard lock(mutex_);
        return faults_.noStorageFormats.count(format) > 0;
    }
    bool takeCommandBufferFailure() override { return take(faults_.commandBufferFailures); }
    bool takeEncoderFailure() override { return take(faults_.encoderFailures); }
    bool takeTextureAllocationFailure() override {
        return take(faults_.textureAllocationFailures, &faults_.texturesBeforeFailures);
    }
    bool takeExecutionFailure() override { return take(faults_.executionFailures, &faults_.executionsBeforeFailures); }

    bool take(int& count, int* before = nullptr) {
        std::lock_guard lock(mutex_);
        if (count == 0) return false;
        if (before && *before > 0) {
            --*before;
            return false;
        }
        if (count > 0) --count;
        return true;
    }

    std::mutex mutex_;
    Faults faults_;
    FaultSource* previous_;
};

}  // namespace platform::gpu
