#pragma once
// Command queues, command buffers and their encoders.
//
//   auto cb = queue->makeCommandBuffer();                  // null under an injected fault
//   RenderPassDescriptor pass;
//   pass.colorAttachment = {target, LoadAction::clear, StoreAction::store, {0, 0, 0, 1}};
//   auto enc = cb->makeRenderCommandEncoder(pass);         // null under an injected fault
//   enc->setRenderPipelineState(pipeline);
//   enc->setFragmentBytes(&uniforms, sizeof uniforms, 0);
//   enc->drawPrimitives(PrimitiveType::triangle, 0, 3);
//   enc->endEncoding();
//   cb->present(drawable, atTime);                         // optional
//   cb->addCompletedHandler([](CommandBuffer& done) { ... });   // runs on the queue's thread
//   cb->commit();
//   cb->waitUntilCompleted();                              // or not
//
// A queue runs its command buffers one after another in commit order on a thread of its own:
// it records them into a Vulkan command buffer, submits it and waits for it there. A command buffer that cannot run as encoded (a pipeline
// whose pixel format differs from its target, an attachment that is no render target, a missing
// pipeline, a copy out of range, a device failure) ends with status `error` and an `error()` text; the passes
// after the failing one do not run, and its drawables are not shown.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/gpu/Device.h"

namespace platform {
class SerialQueue;
}

namespace platform::gpu {

namespace detail {
// A queue's own command buffer, fence and upload arena for bytes set on encoders; used on the
// queue's thread only and reused for every command buffer it runs.
struct QueueRunner;
struct QueueRunnerDeleter {
    void operator()(QueueRunner* runner) const;
};
using QueueRunnerPointer = std::unique_ptr<QueueRunner, QueueRunnerDeleter>;
// Spare memory for the shared handles of a queue's command buffers.
struct HandleBlocks;
}  // namespace detail

class CommandBuffer;
class Drawable;
struct EncodedPass;

enum class LoadAction { dontCare, load, clear };
enum class StoreAction { dontCare, store };
enum class PrimitiveType { triangle, triangleStrip };

struct ClearColor {
    double red = 0, green = 0, blue = 0, alpha = 0;
};

struct ColorAttachment {
    std::shared_ptr<Texture> texture;
    LoadAction loadAction = LoadAction::dontCare;
    StoreAction storeAction = StoreAction::store;
    ClearColor clearColor;
    std::int32_t level = 0;
};

// A depth32Float render target of the colour target's size; the pass's pipelines must name the
// same depth format (none when the pass has no depth).
struct DepthAttachment {
    std::shared_ptr<Texture> texture;
    LoadAction loadAction = LoadAction::clear;
    StoreAction storeAction = StoreAction::dontCare;
    double clearDepth = 1;
};

struct RenderPassDescriptor {
    ColorAttachment colorAttachment;  // attachment 0, the only colour one
    DepthAttachment depthAttachment;  // optional
};

struct ScissorRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScissorRect&) const = default;
};

struct Viewport {
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};

// State shared by the stages of render and compute encoders. Fixed-size tables, and bytes kept
// in the pass's own store (reused from frame to frame), so encoding a warm frame allocates little.
class StageBindings {
public:
    StageBindings() = default;
    // A draw copies its encoder's bindings: only the slots up to the last one set are copied (a
    // draw binds a few of the tables' 78 entries).
    StageBindings(const StageBindings& other) { assign(other); }
    StageBindings(StageBindings&& other) noexcept { take(other); }
    StageBindings& operator=(const StageBindings& other) {
        if (this != &other) assign(other);
        return *this;
    }
    StageBindings& operator=(StageBindings&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }
    ~StageBindings() = default;

    // Copies `bytes` to the end of `store`; the slot names them there.
    void setBytes(std::vector<std::uint8_t>& store, const void* bytes, std::size_t length, int index);
    void setBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, int index);
    void setTexture(std::shared_ptr<Texture> texture, int slot);
    void setSampler(std::shared_ptr<SamplerState> sampler, int slot);

    struct Slot {
        bool hasBytes = false;  // set by setBytes: `byteOffset` and `byteLength` in the pass's store
        std::size_t byteOffset = 0, byteLength = 0;
        std::shared_ptr<Buffer> buffer;
        std::size_t offset = 0;
    };
    std::array<Slot, shader::maxBuffers> buffers{};
    std::array<std::shared_ptr<Texture>, shader::maxTextures> textures{};
    std::array<std::shared_ptr<SamplerState>, shader::maxSamplers> samplers{};
    // One past the last slot of each table that was set; the slots from there on are empty.
    std::uint8_t bufferEnd = 0, textureEnd = 0, samplerEnd = 0;

private:
    void assign(const StageBindings& other);
    void take(StageBindings& other) noexcept;
};

class RenderCommandEncoder {
public:
    void setLabel(std::string label);
    void setLabel(const char* label);  // into the pass's kept text: no allocation once warm
    void setRenderPipelineState(std::shared_ptr<RenderPipelineState> pipeline);
    void setVertexBytes(const void* bytes, std::size_t length, int index);
    void setVertexBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, int index);
    void setVertexTexture(std::shared_ptr<Texture> texture, int slot);
    void setFragmentBytes(const void* bytes, std::size_t length, int index);
    void setFragmentBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, int index);
    void setFragmentTexture(std::shared_ptr<Texture> texture, int slot);
    void setFragmentSamplerState(std::shared_ptr<SamplerState> sampler, int slot);
    // Clamped to the target; the whole target until set.
    void setScissorRect(const ScissorRect& rect);
    void setViewport(const Viewport& viewport);
    void drawPrimitives(PrimitiveType type, std::uint32_t vertexStart, std::uint32_t vertexCount,
                        std::uint32_t instanceCount = 1, std::uint32_t baseInstance = 0);
    // `indexCount` 32-bit indices from `indexBuffer` at `indexBufferOffset` (a multiple of 4);
    // each vertex sees its index as its vertex id. A vertex shared by several triangles is shaded
    // once where the driver caches it. Indices past the buffer's end fail the command buffer.
    void drawIndexedPrimitives(PrimitiveType type, std::uint32_t indexCount, std::shared_ptr<Buffer> indexBuffer,
                               std::size_t indexBufferOffset = 0, std::uint32_t instanceCount = 1);
    void endEncoding();

private:
    friend class CommandBuffer;
    friend struct EncodedPass;
    // Lives inside its pass (the handle shares the pass's life), so making one allocates nothing.
    RenderCommandEncoder() = default;
    void begin(std::weak_ptr<CommandBuffer> owner, EncodedPass* pass) {
        owner_ = std::move(owner);
        pass_ = pass;
        ended_ = false;
    }
    std::weak_ptr<CommandBuffer> owner_;
    EncodedPass* pass_ = nullptr;
    bool ended_ = false;
};

class ComputeCommandEncoder {
public:
    void setLabel(std::string label);
    void setLabel(const char* label);
    void setComputePipelineState(std::shared_ptr<ComputePipelineState> pipeline);
    void setBytes(const void* bytes, std::size_t length, int index);
    void setBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, int index);
    void setTexture(std::shared_ptr<Texture> texture, int slot);
    void setSamplerState(std::shared_ptr<SamplerState> sampler, int slot);
    // One thread per grid position; edge threadgroups are cut to the grid.
    void dispatchThreads(shader::uint3 grid, shader::uint3 threadsPerThreadgroup);
    // Whole threadgroups: the grid is groups x threadsPerThreadgroup.
    void dispatchThreadgroups(shader::uint3 groups, shader::uint3 threadsPerThreadgroup);
    void endEncoding();

private:
    friend class CommandBuffer;
    friend struct EncodedPass;
    // Lives inside its pass (the handle shares the pass's life), so making one allocates nothing.
    ComputeCommandEncoder() = default;
    void begin(std::weak_ptr<CommandBuffer> owner, EncodedPass* pass) {
        owner_ = std::move(owner);
        pass_ = pass;
        ended_ = false;
    }
    std::weak_ptr<CommandBuffer> owner_;
    EncodedPass* pass_ = nullptr;
    bool ended_ = false;
};

class BlitCommandEncoder {
public:
    void setLabel(std::string label);
    void setLabel(const char* label);
    // Fills levels 1... of the texture from level 0 (2 x 2 box filter).
    void generateMipmaps(std::shared_ptr<Texture> texture);
    void copyFromTexture(std::shared_ptr<Texture> source, std::int32_t level, Origin origin, Size3 size,
                         std::shared_ptr<Buffer> destination, std::size_t offset, std::size_t bytesPerRow);
    void copyFromBuffer(std::shared_ptr<Buffer> source, std::size_t offset, std::size_t bytesPerRow, Size3 size,
                        std::shared_ptr<Texture> destination, std::int32_t level, Origin origin);
    void copyFromTexture(std::shared_ptr<Texture> source, std::int32_t sourceLevel, Origin sourceOrigin, Size3 size,
                         std::shared_ptr<Texture> destination, std::int32_t destinationLevel, Origin destinationOrigin);
    void fillBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t length, std::uint8_t value);
    void endEncoding();

private:
    friend class CommandBuffer;
    friend struct EncodedPass;
    // Lives inside its pass (the handle shares the pass's life), so making one allocates nothing.
    BlitCommandEncoder() = default;
    void begin(std::weak_ptr<CommandBuffer> owner, EncodedPass* pass) {
        owner_ = std::move(owner);
        pass_ = pass;
        ended_ = false;
    }
    std::weak_ptr<CommandBuffer> owner_;
    EncodedPass* pass_ = nullptr;
    bool ended_ = false;
};

enum class CommandBufferStatus { notEnqueued, committed, completed, error };

// A completed handler: any callable taking the command buffer, kept inside the handler when it is
// small enough (a few pointers and a std::function), so a frame's handler allocates nothing.
class CompletedHandler {
public:
    CompletedHandler() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, CompletedHandler> &&
                                                std::is_invocable_v<std::decay_t<F>&, CommandBuffer&>>>
    CompletedHandler(F&& f) {  // NOLINT: converts from any handler callable
        using Fn = std::decay_t<F>;
        if constexpr (sizeof(Fn) <= inlineBytes && alignof(Fn) <= alignof(std::max_align_t) &&
                      std::is_nothrow_move_constructible_v<Fn>) {
            new (storage_) Fn(std::forward<F>(f));
            ops_ = &inlineOps<Fn>;
        } else {
            heap_ = new Fn(std::forward<F>(f));
            ops_ = &heapOps<Fn>;
        }
    }
    CompletedHandler(CompletedHandler&& other) noexcept { take(other); }
    CompletedHandler& operator=(CompletedHandler&& other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    CompletedHandler(const CompletedHandler&) = delete;
    CompletedHandler& operator=(const CompletedHandler&) = delete;
    ~CompletedHandler() { clear(); }

    explicit operator bool() const { return ops_ != nullptr; }
    void operator()(CommandBuffer& buffer) {
        if (ops_) ops_->call(*this, buffer);
    }
    // Whether the callable lives inside the handler (no allocation was made for it).
    bool isInline() const { return ops_ && ops_->isInline; }

    static constexpr std::size_t inlineBytes = 64;

private:
    struct Ops {
        void (*call)(CompletedHandler&, CommandBuffer&);
        void (*move)(CompletedHandler& to, CompletedHandler& from);  // into empty `to`
        void (*destroy)(CompletedHandler&);
        bool isInline;
    };
    template <class Fn>
    static const Ops inlineOps;
    template <class Fn>
    static const Ops heapOps;
    void take(CompletedHandler& other) {
        if (!other.ops_) return;
        other.ops_->move(*this, other);
        ops_ = other.ops_;
        other.ops_ = nullptr;
        other.heap_ = nullptr;
    }
    void clear() {
        if (ops_) ops_->destroy(*this);
        ops_ = nullptr;
        heap_ = nullptr;
    }

    const Ops* ops_ = nullptr;
    void* heap_ = nullptr;
    alignas(std::max_align_t) unsigned char storage_[inlineBytes];
};

template <class Fn>
inline constexpr CompletedHandler::Ops CompletedHandler::inlineOps{
    [](CompletedHandler& h, CommandBuffer& b) { (*std::launder(reinterpret_cast<Fn*>(h.storage_)))(b); },
    [](CompletedHandler& to, CompletedHandler& from) {
        Fn* f = std::launder(reinterpret_cast<Fn*>(from.storage_));
        new (to.storage_) Fn(std::move(*f));
        f->~Fn();
    },
    [](CompletedHandler& h) { std::launder(reinterpret_cast<Fn*>(h.storage_))->~Fn(); }, true};

template <class Fn>
inline constexpr CompletedHandler::Ops CompletedHandler::heapOps{
    [](CompletedHandler& h, CommandBuffer& b) { (*static_cast<Fn*>(h.heap_))(b); },
    [](CompletedHandler& to, CompletedHandler& from) { to.heap_ = from.heap_; },
    [](CompletedHandler& h) { delete static_cast<Fn*>(h.heap_); }, false};

class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    ~CommandBuffer();
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    void setLabel(const char* label) { label_.assign(label ? label : ""); }
    // The device of the queue that made it.
    const std::shared_ptr<Device>& device() const { return device_; }

    // Null while "no encoder" is injected. One encoder at a time: an open encoder must end first.
    std::shared_ptr<RenderCommandEncoder> makeRenderCommandEncoder(const RenderPassDescriptor& pass);
    std::shared_ptr<ComputeCommandEncoder> makeComputeCommandEncoder();
    std::shared_ptr<BlitCommandEncoder> makeBlitCommandEncoder();

    // Shows the drawable once this buffer's work is done, as soon as possible or not before
    // `atTime` (seconds on the drawable layer's media clock).
    void present(std::shared_ptr<Drawable> drawable);
    void present(std::shared_ptr<Drawable> drawable, double atTime);

    // Handlers run on the queue's thread after the work (status completed or error).
    void addCompletedHandler(CompletedHandler handler);
    void commit();
    // Returns once the buffer has run and its handlers are done; at once when never committed.
    void waitUntilCompleted();

    CommandBufferStatus status() const;
    // The reason of status `error`.
    std::optional<std::string> error() const;
    // When the queue began running this buffer and when its work was done (seconds on the steady
    // clock; 0 before it ran). Set before the completed handlers run. The span holds recording
    // the device's commands as well as running them: the queue records at run time.
    double gpuStartTime() const;
    double gpuEndTime() const;

private:
    friend class CommandQueue;
    friend class RenderCommandEncoder;
    friend class ComputeCommandEncoder;
    friend class BlitCommandEncoder;
    CommandBuffer() = default;
    // Back to a fresh buffer's state, keeping the room its lists grew.
    void reset();
    void execute();
    void finish(std::optional<std::string> error);
    void encoderEnded();
    void beginEncoder();

    std::shared_ptr<Device> device_;
    std::shared_ptr<CommandQueue> queue_;
    std::string label_;
    std::vector<std::shared_ptr<EncodedPass>> passes_;
    struct Presentation {
        std::shared_ptr<Drawable> drawable;
        std::optional<double> atTime;
    };
    std::vector<Presentation> presents_;
    std::vector<CompletedHandler> handlers_;
    // Set from commit until the queue ran the buffer: the queue's task holds only a pointer.
    std::shared_ptr<CommandBuffer> running_;
    bool encoderOpen_ = false;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    CommandBufferStatus status_ = CommandBufferStatus::notEnqueued;
    std::optional<std::string> error_;
    bool done_ = false;
    bool injectedFailure_ = false;
    double gpuStart_ = 0, gpuEnd_ = 0;
};

class CommandQueue : public std::enable_shared_from_this<CommandQueue> {
public:
    ~CommandQueue();
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    // Null while "no command buffer" is injected.
    std::shared_ptr<CommandBuffer> makeCommandBuffer();
    const std::shared_ptr<Device>& device() const { return device_; }

private:
    friend class Device;
    friend class CommandBuffer;
    CommandQueue(std::shared_ptr<Device> device, std::string label);
    void submit(std::shared_ptr<CommandBuffer> buffer);
    // Passes and command buffers that ran come back here, emptied, and are handed out again with
    // the room they grew: a steady stream of frames reuses the same few.
    std::shared_ptr<EncodedPass> takePass();
    void keepPasses(std::vector<std::shared_ptr<EncodedPass>>& passes);
    void keepBuffer(CommandBuffer* buffer);

    std::shared_ptr<Device> device_;
    std::string label_;
    std::unique_ptr<SerialQueue> executor_;
    detail::QueueRunnerPointer runner_;  // made on the queue's thread at its first buffer
    std::mutex spareLock_;
    std::vector<std::shared_ptr<EncodedPass>> sparePasses_;
    std::vector<CommandBuffer*> spareBuffers_;
    std::shared_ptr<detail::HandleBlocks> handleBlocks_;
};

}  // namespace platform::gpu
