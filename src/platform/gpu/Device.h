#pragma once
// The GPU device, on Vulkan.
//
//   auto device = gpu::Device::systemDefault();          // null when no Vulkan driver loads
//   auto library = device->makeLibrary(path, &error);     // the shader library (linked SPIR-V)
//   auto fn = library->makeFunction("test_quad_vertex");  // null when the library has no such function
//   auto pipeline = device->makeRenderPipelineState(descriptor, &error);
//   auto texture = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 256, 256));
//   auto queue = device->makeCommandQueue();
//   auto cb = queue->makeCommandBuffer();                 // see Commands.h
//
// Every Device shares one Vulkan device, made at the first Device and kept: a discrete or
// integrated GPU when there is one, else Mesa's CPU driver (lavapipe). Buffers are host-visible
// and mapped; textures live in device memory and are read and written through a staging buffer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/PipelineCacheFile.h"
#include "platform/gpu/Types.h"

namespace platform::gpu::detail {
struct Context;
struct BufferObject;
struct ImageObject;
struct SamplerObject;
struct ModuleObject;
struct PipelineObject;
class ModuleIndex;
}  // namespace platform::gpu::detail

namespace platform::gpu {

class Device;
class Library;
class CommandQueue;
class PassRecorder;

using shader::AddressMode;
using shader::Filter;
using shader::MipFilter;

struct Origin {
    std::int32_t x = 0, y = 0, z = 0;
};
struct Size3 {
    std::int32_t width = 0, height = 0, depth = 1;
};
struct Region {
    Origin origin;
    Size3 size;
    static Region make2D(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        return Region{{x, y, 0}, {w, h, 1}};
    }
};

// ---- buffers -------------------------------------------------------------------------------

enum class StorageMode { shared, managed, privateStorage };

class Buffer {
public:
    std::size_t length() const { return length_; }
    // The buffer's bytes (mapped); the CPU may read and write them between command buffers.
    void* contents() { return contents_; }
    const void* contents() const { return contents_; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    const detail::BufferObject& object() const { return *object_; }

private:
    friend class Device;
    std::shared_ptr<detail::Context> context_;  // outlives the object
    std::shared_ptr<detail::BufferObject> object_;
    std::size_t length_ = 0;
    void* contents_ = nullptr;
    std::string label_;
};

// ---- textures ------------------------------------------------------------------------------

namespace TextureUsage {
constexpr std::uint32_t shaderRead = 1u << 0;
constexpr std::uint32_t shaderWrite = 1u << 1;
constexpr std::uint32_t renderTarget = 1u << 2;
}  // namespace TextureUsage

struct TextureDescriptor {
    PixelFormat pixelFormat = PixelFormat::rgba8Unorm;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t mipmapLevelCount = 1;
    std::uint32_t usage = TextureUsage::shaderRead;
    StorageMode storageMode = StorageMode::shared;
    // A render target whose first pass writes every pixel (a clear or don't-care load with a draw
    // over all of it): made without the clear, its pixels undefined until that pass.
    bool undefinedUntilDrawn = false;

    static TextureDescriptor texture2D(PixelFormat format, std::int32_t width, std::int32_t height,
                                       bool mipmapped = false);
    // Levels of a full chain down to 1 x 1 for a texture of that size.
    static std::int32_t fullMipCount(std::int32_t width, std::int32_t height);
};

class Texture {
public:
    PixelFormat pixelFormat() const { return format_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t mipmapLevelCount() const { return levels_; }
    std::uint32_t usage() const { return usage_; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

    // Copies rows of `bytes` (`bytesPerRow` apart) into `region` of `level`. False (nothing
    // copied) when the region lies outside the level or bytesPerRow is too small for a row.
    // Waits for the copy; a command buffer running at the same time may see either contents.
    bool replaceRegion(const Region& region, std::int32_t level, const void* bytes, std::size_t bytesPerRow);
    // Copies `region` of `level` into `out`, rows `bytesPerRow` apart. False when invalid.
    bool getBytes(void* out, std::size_t bytesPerRow, const Region& region, std::int32_t level) const;
    // The whole of `level`, rows packed.
    std::vector<std::uint8_t> readLevel(std::int32_t level = 0) const;
    // One texel as floats (r, g, b, a), for tests and diagnostics; zeros outside the texture.
    shader::float4 readPixel(std::int32_t x, std::int32_t y, std::int32_t level = 0) const;
    // Calls `read` with the packed rows of `level`, straight from the staging memory (one copy
    // off the device). False when the level is missing or the copy failed.
    bool readLevel(std::int32_t level, const std::function<void(const std::uint8_t* rows, std::size_t bytesPerRow)>& read) const;
    // The same for `region` of `level` alone (its rows packed). False when it lies outside.
    bool readRegion(const Region& region, std::int32_t level,
                    const std::function<void(const std::uint8_t* rows, std::size_t bytesPerRow)>& read) const;
    // The same for several regions, copied off the device together (one wait for up to
    // `regionsAtOnce` of them, not one each): `read` is called for each in order with its index.
    // False (nothing read) when one lies outside.
    static constexpr std::size_t regionsAtOnce = 128;
    bool readRegions(std::span<const Region> regions, std::int32_t level,
                     const std::function<void(std::size_t index, const std::uint8_t* rows, std::size_t bytesPerRow)>&
                         read) const;

    std::int32_t levelWidth(std::int32_t level) const { return std::max(width_ >> level, 1); }
    std::int32_t levelHeight(std::int32_t level) const { return std::max(height_ >> level, 1); }
    std::uint64_t id() const { return id_; }
    const detail::ImageObject& object() const { return *object_; }

private:
    friend class Device;
    PixelFormat format_ = PixelFormat::invalid;
    std::int32_t width_ = 0, height_ = 0, levels_ = 1;
    std::uint32_t usage_ = 0;
    std::string label_;
    std::uint64_t id_ = 0;
    std::shared_ptr<detail::Context> context_;
    std::shared_ptr<detail::ImageObject> object_;
};

// ---- samplers ------------------------------------------------------------------------------

struct SamplerDescriptor {
    Filter minFilter = Filter::nearest;
    Filter magFilter = Filter::nearest;
    MipFilter mipFilter = MipFilter::notMipmapped;
    AddressMode sAddressMode = AddressMode::clampToEdge;
    AddressMode tAddressMode = AddressMode::clampToEdge;
    float lodMinClamp = 0.0f;
    float lodMaxClamp = 1000.0f;
};

class SamplerState {
public:
    const SamplerDescriptor& descriptor() const { return descriptor_; }
    const detail::SamplerObject& object() const { return *object_; }

private:
    friend class Device;
    SamplerDescriptor descriptor_;
    std::shared_ptr<detail::Context> context_;
    std::shared_ptr<detail::SamplerObject> object_;
};

// ---- functions and libraries ---------------------------------------------------------------

enum class FunctionKind : std::uint32_t { vertex = 1, fragment = 2, kernel = 3 };

class Function {
public:
    const std::string& name() const { return name_; }
    FunctionKind kind() const { return kind_; }
    // A kernel's workgroup size, from its module; 1 x 1 x 1 for other kinds.
    shader::uint3 localSize() const { return localSize_; }
    const Library& library() const { return *library_; }
    // What pipelines are built from: the library's share for this function alone (its code and
    // what it uses; the whole library where it cannot be cut), made at the first call.
    const detail::ModuleObject& module() const;

private:
    friend class Library;
    std::string name_;
    FunctionKind kind_ = FunctionKind::vertex;
    shader::uint3 localSize_{1, 1, 1};
    std::shared_ptr<const Library> library_;  // keeps the module
    mutable std::shared_ptr<const detail::ModuleObject> module_;
    mutable std::once_flag moduleMade_;
};

class Library : public std::enable_shared_from_this<Library> {
public:
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The function of that name, or null when the library has none.
    std::shared_ptr<Function> makeFunction(const std::string& name) const;
    std::vector<std::string> functionNames() const;
    const std::string& path() const { return path_; }
    const detail::ModuleObject& module() const { return *module_; }

    struct Entry {
        std::string name;
        FunctionKind kind = FunctionKind::vertex;
        shader::uint3 localSize;
    };

private:
    friend class Device;
    friend class Function;
    Library();
    // The module of one function alone, made once and shared by every Function of that name.
    std::shared_ptr<const detail::ModuleObject> moduleFor(const std::string& name) const;
    std::string path_;
    std::vector<Entry> entries_;
    std::shared_ptr<detail::Context> context_;
    std::shared_ptr<detail::ModuleObject> module_;
    std::unique_ptr<detail::ModuleIndex> index_;  // none: every function uses the whole module
    mutable std::mutex sharesMutex_;
    mutable std::map<std::string, std::shared_ptr<const detail::ModuleObject>, std::less<>> shares_;
};

// ---- pipelines -----------------------------------------------------------------------------

enum class BlendMode {
    off,                  // the fragment's colour replaces the pixel
    premultipliedOver,    // colour and alpha: source + destination x (1 - source alpha)
};

enum class CullMode { none, back };

struct RenderPipelineDescriptor {
    std::string label;
    std::shared_ptr<Function> vertexFunction;
    std::shared_ptr<Function> fragmentFunction;
    PixelFormat colorPixelFormat = PixelFormat::invalid;
    BlendMode blending = BlendMode::off;
    // depth32Float: fragments nearer than the stored depth pass (less) and write theirs.
    PixelFormat depthPixelFormat = PixelFormat::invalid;
    // back: triangles facing away are dropped before they are set up. A triangle faces the viewer
    // when its vertices run counter-clockwise on the target with y up, as in clip space.
    CullMode cullMode = CullMode::none;
    // The fragment function's specialization constants (32-bit), the value for constant id i at
    // index i; ids the function does not declare are ignored. The driver folds them in when it
    // compiles, so branches on them cost nothing where they are not taken.
    std::vector<std::int32_t> fragmentConstants;
};

class RenderPipelineState {
public:
    const std::string& label() const { return label_; }
    PixelFormat colorPixelFormat() const { return format_; }
    BlendMode blending() const { return blending_; }
    PixelFormat depthPixelFormat() const { return depthFormat_; }
    const Function& vertexFunction() const { return *vertex_; }
    const Function& fragmentFunction() const { return *fragment_; }
    const detail::PipelineObject& object() const { return *object_; }

private:
    friend class Device;
    std::string label_;
    std::shared_ptr<Function> vertex_, fragment_;
    std::shared_ptr<detail::PipelineObject> object_;
    PixelFormat format_ = PixelFormat::invalid;
    BlendMode blending_ = BlendMode::off;
    PixelFormat depthFormat_ = PixelFormat::invalid;
};

class ComputePipelineState {
public:
    const std::string& label() const { return label_; }
    const Function& function() const { return *function_; }
    std::uint32_t threadExecutionWidth() const { return 32; }
    std::uint32_t maxTotalThreadsPerThreadgroup() const { return 1024; }
    const detail::PipelineObject& object() const { return *object_; }

private:
    friend class Device;
    std::string label_;
    std::shared_ptr<Function> function_;
    std::shared_ptr<detail::PipelineObject> object_;
};

// ---- device --------------------------------------------------------------------------------

struct DeviceOptions {
    std::string label = "Vantor GPU";
    // Pipelines are built from each function's share of its library (see Function::module); off,
    // from the whole library, as tests compare.
    bool cutsLibraries = true;
};

class Device : public std::enable_shared_from_this<Device> {
public:
    // The system's device, made once and kept; null while the "no device" fault is injected or
    // when no Vulkan driver gives a usable device.
    static std::shared_ptr<Device> systemDefault();
    // Sets what the driver reads from the environment when it is made: the hardware drivers left
    // out where the machine has no GPU device node (detail::driversToSkip) and Mesa's shader disk
    // cache in our cache folder, never over the user's own values. Once, from main, after the
    // process's identity and before any thread starts: the loader and Mesa read these with
    // getenv, and setenv beside another thread's getenv is undefined. Without it the device is
    // made with the environment as it is.
    static void prepareEnvironment();
    // On: the system's device and the driver under it are held only by their users (devices,
    // resources, queues, layers), so their threads and memory go when the last one lets go, and
    // the next systemDefault() makes them again. `keptFor` seconds (on the clock current when the
    // last user went: a test's virtual clock) keep the driver after its last user, so that a
    // surface opened again soon finds it. Off (the default): kept for the process.
    static void setReleasedWhenUnused(bool on, double keptFor = 0);
    // Whether the driver's device exists now (made and not yet released).
    static bool isDriverLoaded();
    // Whether it is loaded with no user, kept until its time after the last one runs out.
    static bool isDriverKeptUnused();
    // Waits until the driver has finished every submitted piece of work (nothing if it is not
    // loaded), and until a device let go on another thread has finished tearing the driver down
    // (at most 5 s). A process about to exit calls it: the CPU driver compiles shaders on its own
    // threads while it runs work, and exit handlers must not tear the compiler down under them.
    static void waitUntilIdle();
    // A device object of its own over the same Vulkan device (tests and benchmarks); null as above.
    static std::shared_ptr<Device> make(const DeviceOptions& options = {});
    ~Device();

    // The driver's device name (e.g. "llvmpipe (LLVM 15.0.6, 256 bits)").
    const std::string& name() const;
    // Which pipeline cache files this device reads (see PipelineCacheFile.h).
    PipelineCacheIdentity pipelineCacheIdentity() const;
    const std::string& label() const { return options_.label; }

    // The library at `path`: a SPIR-V module whose entry points are the functions. Null, with
    // the reason in `error`, when the file is missing, is no SPIR-V, or names a function twice.
    std::shared_ptr<Library> makeLibrary(const std::filesystem::path& path, std::string* error = nullptr);
    // A library from SPIR-V words already in memory.
    std::shared_ptr<Library> makeLibrary(const std::vector<std::uint32_t>& words, std::string* error = nullptr);

    std::shared_ptr<CommandQueue> makeCommandQueue(std::string label = {});

    // Null when the length is 0 or the memory cannot be had.
    std::shared_ptr<Buffer> makeBuffer(std::size_t length, StorageMode mode = StorageMode::shared);
    std::shared_ptr<Buffer> makeBuffer(const void* bytes, std::size_t length, StorageMode mode = StorageMode::shared);
    // Null when the size or format is invalid (a side of 0 or above maxTextureSide), when the
    // memory cannot be had, or while texture allocation failures are injected. Cleared to zeros.
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor);
    // Several at once, as many `makeTexture` calls would give them (in order, faults included),
    // cleared together: a set of new targets waits for the device once, not once per texture.
    std::vector<std::shared_ptr<Texture>> makeTextures(const std::vector<TextureDescriptor>& descriptors);
    std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor& descriptor);
    // Whether a linear sampler may read textures of `format` (what it reads otherwise is the
    // driver's guess): callers that filter check this and keep to exact reads when it is false.
    bool filtersLinearly(PixelFormat format) const;

    // Null, with the reason in `error`, when a function is missing or of the wrong kind, the
    // pixel format is invalid, or the driver refuses the pipeline.
    std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& d,
                                                                 std::string* error = nullptr);
    // The same off the calling thread, warmed with a small draw so that the driver's own compile
    // is done before the first frame; `completion` runs on a worker thread.
    void makeRenderPipelineState(const RenderPipelineDescriptor& d,
                                 std::function<void(std::shared_ptr<RenderPipelineState>, std::string error)> completion);
    std::shared_ptr<ComputePipelineState> makeComputePipelineState(const std::shared_ptr<Function>& function,
                                                                   std::string* error = nullptr);
    void makeComputePipelineState(const std::shared_ptr<Function>& function,
                                  std::function<void(std::shared_ptr<ComputePipelineState>, std::string error)> completion);

    // Every committed command buffer's commands are reported to the recorder (tests).
    void setPassRecorder(std::shared_ptr<PassRecorder> recorder);
    std::shared_ptr<PassRecorder> passRecorder() const;

    static constexpr std::int32_t maxTextureSide = 16384;

    detail::Context& context() const { return *context_; }

private:
    Device(const DeviceOptions& options, std::shared_ptr<detail::Context> context);
    static std::shared_ptr<Device> create(const DeviceOptions& options);
    // makeTexture without taking an injected fault (the device's own textures).
    std::shared_ptr<Texture> makeTextureUncounted(const TextureDescriptor& descriptor);
    // The image with its memory and views, not cleared yet; null when the driver refuses it.
    std::shared_ptr<Texture> makeTextureUncleared(const TextureDescriptor& descriptor);
    // New textures into the one layout they keep, cleared (unless `zeroed` holds false for one), in
    // one submission.
    bool clearNew(const std::vector<Texture*>& textures, const std::vector<bool>& zeroed = {});
    DeviceOptions options_;
    std::shared_ptr<detail::Context> context_;
    mutable std::mutex mutex_;
    std::shared_ptr<PassRecorder> recorder_;
};

}  // namespace platform::gpu
