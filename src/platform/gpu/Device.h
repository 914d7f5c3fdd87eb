#pragma once
// The GPU device: a CPU back end with the shape of the system's GPU API.
//
//   auto device = gpu::Device::systemDefault();          // null when there is no device
//   auto library = device->makeLibrary(path, &error);     // the shader library (a shared object)
//   auto fn = library->makeFunction("test_quad_vertex");  // null when the library has no such function
//   auto pipeline = device->makeRenderPipelineState(descriptor, &error);
//   auto texture = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 256, 256));
//   auto queue = device->makeCommandQueue();
//   auto cb = queue->makeCommandBuffer();                 // see Commands.h
//
// Work runs on the device's thread pool: a render pass is cut into tiles, each tile draws the
// pass's triangles in order; compute grids are split into rows of threads. Textures live in
// ordinary memory; "private" and "shared" storage are the same here.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/ShaderABI.h"

namespace platform::gpu {

class Device;
class Library;
class CommandQueue;
class ThreadPool;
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
    std::size_t length() const { return bytes_.size(); }
    // The buffer's bytes; the CPU may read and write them between command buffers.
    void* contents() { return bytes_.data(); }
    const void* contents() const { return bytes_.data(); }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

private:
    friend class Device;
    std::vector<std::uint8_t> bytes_;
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
    std::int32_t mipmapLevelCount() const { return std::int32_t(levels_.size()); }
    std::uint32_t usage() const { return usage_; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

    // Copies rows of `bytes` (`bytesPerRow` apart) into `region` of `level`. False (nothing
    // copied) when the region lies outside the level or bytesPerRow is too small for a row.
    bool replaceRegion(const Region& region, std::int32_t level, const void* bytes, std::size_t bytesPerRow);
    // Copies `region` of `level` into `out`, rows `bytesPerRow` apart. False when invalid.
    bool getBytes(void* out, std::size_t bytesPerRow, const Region& region, std::int32_t level) const;
    // The whole of `level`, rows packed.
    std::vector<std::uint8_t> readLevel(std::int32_t level = 0) const;
    // One texel as floats (r, g, b, a), for tests and diagnostics; zeros outside the texture.
    shader::float4 readPixel(std::int32_t x, std::int32_t y, std::int32_t level = 0) const;

    // The kernel's view of this texture (pointers stay valid while the texture lives).
    shader::TextureBinding binding() const;
    std::uint64_t id() const { return id_; }

private:
    friend class Device;
    PixelFormat format_ = PixelFormat::invalid;
    std::int32_t width_ = 0, height_ = 0;
    std::uint32_t usage_ = 0;
    std::string label_;
    std::uint64_t id_ = 0;
    std::vector<std::vector<std::uint8_t>> storage_;
    std::vector<shader::MipLevel> levels_;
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
    explicit SamplerState(const SamplerDescriptor& d);
    const shader::SamplerDesc& desc() const { return desc_; }

private:
    shader::SamplerDesc desc_;
};

// ---- functions and libraries ---------------------------------------------------------------

class Function {
public:
    const std::string& name() const { return name_; }
    shader::FunctionKind kind() const { return entry_.kind; }
    std::uint32_t varyingCount() const { return entry_.varyingCount; }
    const shader::FunctionEntry& entry() const { return entry_; }

private:
    friend class Library;
    std::string name_;
    shader::FunctionEntry entry_;
    std::shared_ptr<const Library> library_;  // keeps the code loaded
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

private:
    friend class Device;
    Library() = default;
    void* handle_ = nullptr;  // dlopen handle; null for a table registered in-process
    std::string path_;
    std::vector<shader::FunctionEntry> functions_;
    std::vector<std::string> names_;
};

// ---- pipelines -----------------------------------------------------------------------------

enum class BlendMode {
    off,                  // the fragment's colour replaces the pixel
    premultipliedOver,    // colour and alpha: source + destination x (1 - source alpha)
};

struct RenderPipelineDescriptor {
    std::string label;
    std::shared_ptr<Function> vertexFunction;
    std::shared_ptr<Function> fragmentFunction;
    PixelFormat colorPixelFormat = PixelFormat::invalid;
    BlendMode blending = BlendMode::off;
};

class RenderPipelineState {
public:
    const std::string& label() const { return label_; }
    PixelFormat colorPixelFormat() const { return format_; }
    BlendMode blending() const { return blending_; }
    const Function& vertexFunction() const { return *vertex_; }
    const Function& fragmentFunction() const { return *fragment_; }

private:
    friend class Device;
    std::string label_;
    std::shared_ptr<Function> vertex_, fragment_;
    PixelFormat format_ = PixelFormat::invalid;
    BlendMode blending_ = BlendMode::off;
};

class ComputePipelineState {
public:
    const std::string& label() const { return label_; }
    const Function& function() const { return *function_; }
    std::uint32_t threadExecutionWidth() const { return 32; }
    std::uint32_t maxTotalThreadsPerThreadgroup() const { return 1024; }

private:
    friend class Device;
    std::string label_;
    std::shared_ptr<Function> function_;
};

// ---- device --------------------------------------------------------------------------------

struct DeviceOptions {
    // Threads that run a pass (the queue's own thread among them); 0 = every core.
    unsigned threads = 0;
    std::string name = "Vantor CPU GPU";
};

class Device : public std::enable_shared_from_this<Device> {
public:
    // The system's device, made once and kept; null while the "no device" fault is injected.
    static std::shared_ptr<Device> systemDefault();
    // A device of its own (tests and benchmarks choose the thread count); null under "no device".
    static std::shared_ptr<Device> make(const DeviceOptions& options = {});
    ~Device();

    const std::string& name() const { return options_.name; }
    unsigned threadCount() const;

    // The library at `path`: a shared object exporting the registration symbol. Null, with the
    // reason in `error`, when the file is missing, is no such library, or was built against
    // another calling convention.
    std::shared_ptr<Library> makeLibrary(const std::filesystem::path& path, std::string* error = nullptr);
    // A library over functions already in this process (tests, benchmarks).
    std::shared_ptr<Library> makeLibrary(const shader::ShaderLibraryTable& table, std::string* error = nullptr);

    std::shared_ptr<CommandQueue> makeCommandQueue(std::string label = {});

    std::shared_ptr<Buffer> makeBuffer(std::size_t length, StorageMode mode = StorageMode::shared);
    std::shared_ptr<Buffer> makeBuffer(const void* bytes, std::size_t length, StorageMode mode = StorageMode::shared);
    // Null when the size or format is invalid (a side of 0 or above maxTextureSide), when the
    // memory cannot be had, or while texture allocation failures are injected.
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor);
    std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor& descriptor);

    // Null, with the reason in `error`, when a function is missing or of the wrong kind, or the
    // pixel format is invalid.
    std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& d,
                                                                 std::string* error = nullptr);
    // The same off the calling thread; `completion` runs on a worker thread.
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

    ThreadPool& pool() { return *pool_; }

private:
    explicit Device(const DeviceOptions& options);
    DeviceOptions options_;
    std::unique_ptr<ThreadPool> pool_;
    mutable std::mutex mutex_;
    std::shared_ptr<PassRecorder> recorder_;
};

}  // namespace platform::gpu
