#pragma once
// What the lock screen's tests share: a playing track, lock art that arrives on the virtual clock,
// and the living cover's pipeline on the test's own GPU device. Header only, so the test's own
// link brings the app libraries.
#include <memory>
#include <string>

#include "app/Lock/LivingCover.h"
#include "app/Lock/LockArtCache.h"
#include "platform/gpu/Device.h"
#include "support/LockSeams.h"

namespace testsupport {

// Playing the track whose id and title are `id`, 200 s long.
inline tolvin::PlaybackSnapshot playingTrack(const std::string& id) {
    tolvin::PlaybackSnapshot s;
    s.state = tolvin::PlaybackState::playing;
    tolvin::Track t;
    t.id = id;
    t.title = id;
    t.duration = 200;
    s.track = t;
    return s;
}

// Lock art processed on the main loop 50 ms after it is asked for, so the virtual clock decides
// when art arrives. Make it in SetUp, after the test's clock.
class SlowLockArt {
public:
    SlowLockArt() {
        tolvin::LockSeams::resetArt();
        tolvin::LockSeams::setArtProcessor([](platform::ImageRef image) -> platform::Task<tolvin::LockArt> {
            co_await platform::sleepFor(0.05);
            co_return tolvin::LockArt::make(image);
        });
    }
    ~SlowLockArt() { tolvin::LockSeams::resetArt(); }
    SlowLockArt(const SlowLockArt&) = delete;
    SlowLockArt& operator=(const SlowLockArt&) = delete;
};

#ifdef VANTOR_SHADER_LIBRARY
// The living cover's pipeline built on a device and library of the test's own (programs that
// link the shaders).
class LivingCoverOnTestGPU {
public:
    LivingCoverOnTestGPU() {
        device = platform::gpu::Device::make();
        library = device->makeLibrary(VANTOR_SHADER_LIBRARY);
        tolvin::LockSeams::resetLivingCover();
        tolvin::LockSeams::setLivingCoverGPU([this] { return tolvin::LivingCoverGPU{device, library}; });
    }
    ~LivingCoverOnTestGPU() {
        tolvin::LockSeams::setLivingCoverGPU(nullptr);
        tolvin::LockSeams::resetLivingCover();
    }
    LivingCoverOnTestGPU(const LivingCoverOnTestGPU&) = delete;
    LivingCoverOnTestGPU& operator=(const LivingCoverOnTestGPU&) = delete;

    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::Library> library;
};
#endif

}  // namespace testsupport
