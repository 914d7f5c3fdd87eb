#include "platform/gpu/Faults.h"

#include <mutex>

namespace platform::gpu {
namespace {
std::mutex gMutex;
Faults gFaults;

bool take(int Faults::*count, int Faults::*before = nullptr) {
    std::lock_guard lock(gMutex);
    int& n = gFaults.*count;
    if (n == 0) return false;
    if (before && gFaults.*before > 0) {
        --(gFaults.*before);
        return false;
    }
    if (n > 0) --n;
    return true;
}
}  // namespace

void setFaults(const Faults& faults) {
    std::lock_guard lock(gMutex);
    gFaults = faults;
}

Faults currentFaults() {
    std::lock_guard lock(gMutex);
    return gFaults;
}

namespace fault {
bool noDevice() {
    std::lock_guard lock(gMutex);
    return gFaults.noDevice;
}
bool functionMissing(const std::string& name) {
    std::lock_guard lock(gMutex);
    return gFaults.missingFunctions.count(name) > 0;
}
bool storageUnsupported(PixelFormat format) {
    std::lock_guard lock(gMutex);
    return gFaults.noStorageFormats.count(format) > 0;
}
bool takeCommandBufferFailure() { return take(&Faults::commandBufferFailures); }
bool takeEncoderFailure() { return take(&Faults::encoderFailures); }
bool takeTextureAllocationFailure() { return take(&Faults::textureAllocationFailures, &Faults::texturesBeforeFailures); }
bool takeExecutionFailure() { return take(&Faults::executionFailures, &Faults::executionsBeforeFailures); }
}  // namespace fault

}  // namespace platform::gpu
