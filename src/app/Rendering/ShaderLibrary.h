#pragma once
// The one GPU device and the one shader library that every renderer of the application uses.
//
//   auto device = tolvin::ShaderLibrary::device();     // may be absent
//   auto library = tolvin::ShaderLibrary::library();   // absent when it cannot be had
//   auto fn = library ? library->makeFunction("lyrics_scene_vertex") : nullptr;
//
// The library is the resource "default.metallib" of the main bundle (Contents/Resources of the
// bundle the program runs from). Only a successful load is kept, and only while a caller holds
// it: after a failure every later call tries again, so a library that appears later is still
// found.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/gpu/Device.h"

namespace tolvin::ShaderLibrary {

// The system's device, shared while a caller holds it (absent stays absent).
std::shared_ptr<platform::gpu::Device> device();
// Whether `device()` would answer at once: a device is alive, or none can be had. Otherwise the
// call starts the driver (a large library loaded and set up), which a view being built should
// leave to another thread.
bool deviceAtHand();
// Calls `done` with the device (null: none can be had) without holding a thread to wait for it:
// at once when it is at hand, right after it is made by the thread making it now, else from a
// worker that makes it. `done` must not call back into this module.
void whenDevice(std::function<void(std::shared_ptr<platform::gpu::Device>)> done);
// The shared library, or absent (no device, no resource, or a load that failed).
std::shared_ptr<platform::gpu::Library> library();

namespace testing {
// Forgets the device and the library, as at the start of the process.
void reset();
// Looks for the resource in `folder` in place of the main bundle (absent: the main bundle again).
void setResourcesDirectory(std::optional<std::filesystem::path> folder);
// How many times a load was attempted since the last reset.
int loadAttempts();
}  // namespace testing

}  // namespace tolvin::ShaderLibrary
