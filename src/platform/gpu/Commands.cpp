/*
 * Records GPU work into passes and runs it later on the queue's executor. The encoder setters
 * change a pass's current state; each draw or dispatch stores a copy of that state, and blits are
 * stored as self-contained commands. A command buffer allows one open encoder at a time, and it
 * must be ended before commit, which hands the buffer to the queue. There the passes run, then
 * drawables are shown, completion handlers are called and waiters are woken, in that order.
 * Passes, command buffers and the memory of their shared handles return to the queue for reuse, so
 * ownership and use counts decide when each may be recycled.
 */
#include "platform/gpu/Commands.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/gpu/Faults.h"
#include "platform/gpu/Internal.h"
#include "platform/gpu/Layer.h"
#include "platform/runtime/DispatchQueue.h"

namespace platform::gpu {

namespace {
// Takes a signed index so that a negative one is refused here, before the callers cast it to an
// unsigned array position.
void checkIndex(int index, int limit, const char* what) {
    if (index < 0 || index >= limit) throw std::out_of_range(std::string(what) + " index out of range");
}
}  // namespace

// ---- bindings ------------------------------------------------------------------------------

void StageBindings::assign(const StageBindings& other) {
    // Slots past the other's ends are empty there: emptied here, where this one had set them.
    for (std::size_t i = 0; i < other.bufferEnd; ++i) buffers[i] = other.buffers[i];
    // With 5 slots in use here and 2 in the other, slots 0 and 1 are copied and 2 to 4 emptied.
    // Slots from the fifth on are already empty, because each setter raises the end past the slot
    // it fills.
    for (std::size_t i = other.bufferEnd; i < bufferEnd; ++i) buffers[i] = Slot{};
    for (std::size_t i = 0; i < other.textureEnd; ++i) textures[i] = other.textures[i];
    for (std::size_t i = other.textureEnd; i < textureEnd; ++i) textures[i].reset();
    for (std::size_t i = 0; i < other.samplerEnd; ++i) samplers[i] = other.samplers[i];
    for (std::size_t i = other.samplerEnd; i < samplerEnd; ++i) samplers[i].reset();
    // The ends may shrink as well as grow; the loops of the next assign or take rely on them
    // covering every filled slot.
    bufferEnd = other.bufferEnd, textureEnd = other.textureEnd, samplerEnd = other.samplerEnd;
}

// Like assign, but moves the references over, so no use count changes for them, and leaves the
// other empty with its ends at zero. Buffer slots need clearing by hand afterwards: a move empties
// their pointer but leaves plain fields such as the offset as they were.
void StageBindings::take(StageBindings& other) noexcept {
    for (std::size_t i = 0; i < other.bufferEnd; ++i) buffers[i] = std::move(other.buffers[i]);
    for (std::size_t i = other.bufferEnd; i < bufferEnd; ++i) buffers[i] = Slot{};
    for (std::size_t i = 0; i < other.textureEnd; ++i) textures[i] = std::move(other.textures[i]);
    for (std::size_t i = other.textureEnd; i < textureEnd; ++i) textures[i].reset();
    for (std::size_t i = 0; i < other.samplerEnd; ++i) samplers[i] = std::move(other.samplers[i]);
    for (std::size_t i = other.samplerEnd; i < samplerEnd; ++i) samplers[i].reset();
    bufferEnd = other.bufferEnd, textureEnd = other.textureEnd, samplerEnd = other.samplerEnd;
    // What was moved out is empty: its slots are.
    for (std::size_t i = 0; i < other.bufferEnd; ++i) other.buffers[i] = Slot{};
    other.bufferEnd = other.textureEnd = other.samplerEnd = 0;
}

// Binds a copy of the caller's bytes, so the caller's memory may go at once. The slot keeps an
// offset into the store and not a pointer, since the store moves when it grows. With 48 bytes
// already stored, 16 more give byteOffset 48, byteLength 16 and a store of 64. Null bytes make a
// slot that has bytes of length 0. Rebinding an index appends again and leaves the old bytes,
// which earlier draws may still refer to.
void StageBindings::setBytes(std::vector<std::uint8_t>& store, const void* bytes, std::size_t length, int index) {
    // Checked before anything is appended, so a refused index leaves the store as it was.
    checkIndex(index, shader::maxBuffers, "buffer");
    Slot s;
    s.hasBytes = true;
    // Has to be read before the insert below, while the size is still the start of the new bytes.
    s.byteOffset = store.size();
    s.byteLength = bytes ? length : 0;
    auto* p = static_cast<const std::uint8_t*>(bytes);
    if (p) store.insert(store.end(), p, p + length);
    buffers[std::size_t(index)] = std::move(s);
    // One past the highest index set so far: index 3 on an empty table gives 4, and a later index
    // 1 leaves it at 4.
    bufferEnd = std::max(bufferEnd, std::uint8_t(index + 1));
}

// Replaces the slot as a whole, so bytes bound earlier at this index no longer apply.
void StageBindings::setBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, int index) {
    checkIndex(index, shader::maxBuffers, "buffer");
    Slot s;
    s.buffer = std::move(buffer);
    s.offset = offset;
    buffers[std::size_t(index)] = std::move(s);
    bufferEnd = std::max(bufferEnd, std::uint8_t(index + 1));
}

// A null texture is accepted: the slot becomes empty but still counts below textureEnd.
void StageBindings::setTexture(std::shared_ptr<Texture> texture, int slot) {
    checkIndex(slot, shader::maxTextures, "texture");
    textures[std::size_t(slot)] = std::move(texture);
    textureEnd = std::max(textureEnd, std::uint8_t(slot + 1));
}

void StageBindings::setSampler(std::shared_ptr<SamplerState> sampler, int slot) {
    checkIndex(slot, shader::maxSamplers, "sampler");
    samplers[std::size_t(slot)] = std::move(sampler);
    samplerEnd = std::max(samplerEnd, std::uint8_t(slot + 1));
}

// ---- render encoder ------------------------------------------------------------------------


void RenderCommandEncoder::setLabel(std::string label) { pass_->label = std::move(label); }
// A null label becomes an empty one.
void RenderCommandEncoder::setLabel(const char* label) { pass_->label.assign(label ? label : ""); }
// This and the other setters affect only draws recorded afterwards; those already in the list hold
// their own copy.
void RenderCommandEncoder::setRenderPipelineState(std::shared_ptr<RenderPipelineState> p) { pass_->pipeline = std::move(p); }
void RenderCommandEncoder::setVertexBytes(const void* b, std::size_t n, int i) { pass_->vertex.setBytes(pass_->bytes, b, n, i); }
void RenderCommandEncoder::setVertexBuffer(std::shared_ptr<Buffer> b, std::size_t o, int i) {
    pass_->vertex.setBuffer(std::move(b), o, i);
}
void RenderCommandEncoder::setVertexTexture(std::shared_ptr<Texture> t, int s) { pass_->vertex.setTexture(std::move(t), s); }
// Vertex and fragment bytes share the pass's one store; each slot finds its own part by its
// offset.
void RenderCommandEncoder::setFragmentBytes(const void* b, std::size_t n, int i) { pass_->fragment.setBytes(pass_->bytes, b, n, i); }
void RenderCommandEncoder::setFragmentBuffer(std::shared_ptr<Buffer> b, std::size_t o, int i) {
    pass_->fragment.setBuffer(std::move(b), o, i);
}
void RenderCommandEncoder::setFragmentTexture(std::shared_ptr<Texture> t, int s) {
    pass_->fragment.setTexture(std::move(t), s);
}
void RenderCommandEncoder::setFragmentSamplerState(std::shared_ptr<SamplerState> s, int slot) {
    pass_->fragment.setSampler(std::move(s), slot);
}
void RenderCommandEncoder::setScissorRect(const ScissorRect& r) { pass_->scissor = r; }
void RenderCommandEncoder::setViewport(const Viewport& v) { pass_->viewport = v; }

// Freezes the pass's current state into a new draw. The bindings are copied with their references,
// so a buffer or texture bound now stays alive for this draw even if the slot is rebound later.
// Bytes are not copied again: the draw's slots point into the pass's store, which therefore has to
// last as long as the draws.
void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::uint32_t vertexStart, std::uint32_t vertexCount,
                                          std::uint32_t instanceCount, std::uint32_t baseInstance) {
    if (ended_) throw std::logic_error("draw on an encoder that has ended");
    // Made in the pass's list, whose room stays from frame to frame.
    DrawCommand& d = pass_->draws.emplace_back();
    d.pipeline = pass_->pipeline;
    d.type = type;
    d.vertexStart = vertexStart;
    d.vertexCount = vertexCount;
    d.instanceCount = instanceCount;
    d.baseInstance = baseInstance;
    d.vertex = pass_->vertex;
    d.fragment = pass_->fragment;
    d.scissor = pass_->scissor;
    d.viewport = pass_->viewport;
}

// Recorded as an ordinary draw and then completed with the index buffer. The index count travels
// in vertexCount: 36 indices in 2 instances give vertexStart 0, vertexCount 36, instanceCount 2
// and baseInstance 0.
void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, std::uint32_t indexCount,
                                                 std::shared_ptr<Buffer> indexBuffer, std::size_t indexBufferOffset,
                                                 std::uint32_t instanceCount) {
    if (ended_) throw std::logic_error("draw on an encoder that has ended");
    drawPrimitives(type, 0, indexCount, instanceCount, 0);
    // The last draw is the one just appended by drawPrimitives.
    pass_->draws.back().indexBuffer = std::move(indexBuffer);
    pass_->draws.back().indexOffset = indexBufferOffset;
}

// May be called repeatedly; only the first call tells the command buffer. Without that guard, a
// second call on an old encoder would mark a newer encoder of the same buffer as closed.
void RenderCommandEncoder::endEncoding() {
    if (ended_) return;
    ended_ = true;
    // The reference to the buffer is weak, so an encoder that outlives its command buffer ends
    // without telling anyone.
    if (auto owner = owner_.lock()) owner->encoderEnded();
}

// ---- compute encoder -----------------------------------------------------------------------


void ComputeCommandEncoder::setLabel(std::string label) { pass_->label = std::move(label); }
void ComputeCommandEncoder::setLabel(const char* label) { pass_->label.assign(label ? label : ""); }
void ComputeCommandEncoder::setComputePipelineState(std::shared_ptr<ComputePipelineState> p) {
    pass_->computePipeline = std::move(p);
}
void ComputeCommandEncoder::setBytes(const void* b, std::size_t n, int i) { pass_->compute.setBytes(pass_->bytes, b, n, i); }
void ComputeCommandEncoder::setBuffer(std::shared_ptr<Buffer> b, std::size_t o, int i) {
    pass_->compute.setBuffer(std::move(b), o, i);
}
void ComputeCommandEncoder::setTexture(std::shared_ptr<Texture> t, int s) { pass_->compute.setTexture(std::move(t), s); }
void ComputeCommandEncoder::setSamplerState(std::shared_ptr<SamplerState> s, int slot) {
    pass_->compute.setSampler(std::move(s), slot);
}

// Takes the grid in threads, not in groups, together with the size of one group. The bindings are
// copied as for a draw, so the encoder can be rebound between dispatches.
void ComputeCommandEncoder::dispatchThreads(shader::uint3 grid, shader::uint3 tg) {
    if (ended_) throw std::logic_error("dispatch on an encoder that has ended");
    DispatchCommand d;
    d.pipeline = pass_->computePipeline;
    d.bindings = pass_->compute;
    d.grid = grid;
    d.threadsPerThreadgroup = tg;
    pass_->dispatches.push_back(std::move(d));
}

// Converts groups to threads per axis: 4 x 2 x 1 groups of 8 x 8 x 1 threads become a grid of 32 x
// 16 x 1.
void ComputeCommandEncoder::dispatchThreadgroups(shader::uint3 groups, shader::uint3 tg) {
    dispatchThreads({groups.x * tg.x, groups.y * tg.y, groups.z * tg.z}, tg);
}

// Tells the buffer once, for the same reason as the render encoder.
void ComputeCommandEncoder::endEncoding() {
    if (ended_) return;
    ended_ = true;
    if (auto owner = owner_.lock()) owner->encoderEnded();
}

// ---- blit encoder --------------------------------------------------------------------------


void BlitCommandEncoder::setLabel(std::string label) { pass_->label = std::move(label); }
void BlitCommandEncoder::setLabel(const char* label) { pass_->label.assign(label ? label : ""); }

// Only notes the request; the command's reference keeps the texture alive until the pass has run
// and been emptied.
void BlitCommandEncoder::generateMipmaps(std::shared_ptr<Texture> texture) {
    BlitCommand c;
    c.kind = BlitCommand::Kind::mipmaps;
    c.texture = std::move(texture);
    pass_->blits.push_back(std::move(c));
}

// Texture to buffer. The texture side goes in texture, level and origin, the buffer side in
// buffer, offset and bytesPerRow.
void BlitCommandEncoder::copyFromTexture(std::shared_ptr<Texture> source, std::int32_t level, Origin origin,
                                         Size3 size, std::shared_ptr<Buffer> destination, std::size_t offset,
                                         std::size_t bytesPerRow) {
    BlitCommand c;
    c.kind = BlitCommand::Kind::textureToBuffer;
    c.texture = std::move(source);
    c.level = level;
    c.origin = origin;
    c.size = size;
    c.buffer = std::move(destination);
    c.offset = offset;
    c.bytesPerRow = bytesPerRow;
    pass_->blits.push_back(std::move(c));
}

// Fills the same fields as the texture to buffer copy; only the kind tells the direction, so a
// change to one of the two layouts has to be made in both.
void BlitCommandEncoder::copyFromBuffer(std::shared_ptr<Buffer> source, std::size_t offset, std::size_t bytesPerRow,
                                        Size3 size, std::shared_ptr<Texture> destination, std::int32_t level,
                                        Origin origin) {
    BlitCommand c;
    c.kind = BlitCommand::Kind::bufferToTexture;
    c.buffer = std::move(source);
    c.offset = offset;
    c.bytesPerRow = bytesPerRow;
    c.size = size;
    c.texture = std::move(destination);
    c.level = level;
    c.origin = origin;
    pass_->blits.push_back(std::move(c));
}

// The source takes the first set of texture fields and the destination the second set; the one
// size serves both.
void BlitCommandEncoder::copyFromTexture(std::shared_ptr<Texture> source, std::int32_t sourceLevel,
                                         Origin sourceOrigin, Size3 size, std::shared_ptr<Texture> destination,
                                         std::int32_t destinationLevel, Origin destinationOrigin) {
    BlitCommand c;
    c.kind = BlitCommand::Kind::textureToTexture;
    c.texture = std::move(source);
    c.level = sourceLevel;
    c.origin = sourceOrigin;
    c.size = size;
    c.texture2 = std::move(destination);
    c.level2 = destinationLevel;
    c.origin2 = destinationOrigin;
    pass_->blits.push_back(std::move(c));
}

void BlitCommandEncoder::fillBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t length,
                                    std::uint8_t value) {
    BlitCommand c;
    c.kind = BlitCommand::Kind::fill;
    c.buffer = std::move(buffer);
    c.offset = offset;
    c.length = length;
    c.value = value;
    pass_->blits.push_back(std::move(c));
}

void BlitCommandEncoder::endEncoding() {
    if (ended_) return;
    ended_ = true;
    if (auto owner = owner_.lock()) owner->encoderEnded();
}

// ---- command buffer ------------------------------------------------------------------------

CommandBuffer::~CommandBuffer() = default;

// Readies the buffer for its next use. Reached through keepBuffer once the last handle is gone, so
// no other thread can be using it and the mutex is not taken. A buffer dropped before commit still
// has its passes here; one that ran has already given them back.
void CommandBuffer::reset() {
    label_.clear();
    // Needs queue_ to be set still, which is why keepBuffer clears that pointer only after this
    // call.
    if (queue_) queue_->keepPasses(passes_);
    passes_.clear();
    presents_.clear();
    handlers_.clear();
    encoderOpen_ = false;
    status_ = CommandBufferStatus::notEnqueued;
    error_.reset();
    done_ = false;
    injectedFailure_ = false;
    gpuStart_ = gpuEnd_ = 0;
}

// Tests and sets the open flag under one lock, so two threads cannot both open an encoder. Called
// before a pass is taken, so a refusal takes nothing from the queue.
void CommandBuffer::beginEncoder() {
    std::lock_guard lock(mutex_);
    if (status_ != CommandBufferStatus::notEnqueued) throw std::logic_error("encoding into a committed command buffer");
    if (encoderOpen_) throw std::logic_error("a command encoder is still open on this command buffer");
    encoderOpen_ = true;
}

void CommandBuffer::encoderEnded() {
    std::lock_guard lock(mutex_);
    encoderOpen_ = false;
}

// Returns null when an encoder failure is injected, before anything in the buffer has changed;
// callers have to check for it.
std::shared_ptr<RenderCommandEncoder> CommandBuffer::makeRenderCommandEncoder(const RenderPassDescriptor& pass) {
    if (fault::takeEncoderFailure()) return nullptr;
    beginEncoder();
    auto p = queue_->takePass();
    p->kind = EncodedPass::Kind::render;
    p->descriptor = pass;
    // The encoder gets a weak reference to the buffer, since a strong one would make a cycle:
    // buffer, pass, encoder, buffer. The bare pointer to the pass is enough because the encoder
    // lives inside that pass.
    p->renderEncoder.begin(weak_from_this(), p.get());
    passes_.push_back(p);
    // The handle points at the encoder but shares ownership of the whole pass. An encoder still
    // held thus raises the pass's use count, which keepPasses reads to avoid reusing it.
    return std::shared_ptr<RenderCommandEncoder>(p, &p->renderEncoder);
}

std::shared_ptr<ComputeCommandEncoder> CommandBuffer::makeComputeCommandEncoder() {
    if (fault::takeEncoderFailure()) return nullptr;
    beginEncoder();
    auto p = queue_->takePass();
    p->kind = EncodedPass::Kind::compute;
    p->computeEncoder.begin(weak_from_this(), p.get());
    passes_.push_back(p);
    // Shares the pass's ownership, as the render encoder's handle does.
    return std::shared_ptr<ComputeCommandEncoder>(p, &p->computeEncoder);
}

std::shared_ptr<BlitCommandEncoder> CommandBuffer::makeBlitCommandEncoder() {
    if (fault::takeEncoderFailure()) return nullptr;
    beginEncoder();
    auto p = queue_->takePass();
    p->kind = EncodedPass::Kind::blit;
    p->blitEncoder.begin(weak_from_this(), p.get());
    passes_.push_back(p);
    return std::shared_ptr<BlitCommandEncoder>(p, &p->blitEncoder);
}

// A null drawable is ignored. Otherwise it is held until the buffer has finished and is shown
// without a set time.
void CommandBuffer::present(std::shared_ptr<Drawable> drawable) {
    if (drawable) presents_.push_back({std::move(drawable), std::nullopt});
}

void CommandBuffer::present(std::shared_ptr<Drawable> drawable, double atTime) {
    if (drawable) presents_.push_back({std::move(drawable), atTime});
}

// Handlers run in the order added. Adding one after commit is refused because finish() walks the
// list without the lock.
void CommandBuffer::addCompletedHandler(CompletedHandler handler) {
    std::lock_guard lock(mutex_);
    if (status_ != CommandBufferStatus::notEnqueued) throw std::logic_error("completed handler added after commit");
    handlers_.push_back(std::move(handler));
}

// Checks and marks the buffer under the lock, then does the rest outside it. Of two threads
// committing at once, one gets the exception.
void CommandBuffer::commit() {
    {
        std::lock_guard lock(mutex_);
        if (status_ != CommandBufferStatus::notEnqueued) throw std::logic_error("command buffer committed twice");
        if (encoderOpen_) throw std::logic_error("command buffer committed with an open encoder");
        status_ = CommandBufferStatus::committed;
    }
    // Taken at commit and acted on in execute(), so an injected failure belongs to the buffer
    // committed and not to whichever runs next.
    injectedFailure_ = fault::takeExecutionFailure();
    // Recording has to come before submit(), because running the buffer empties both the passes
    // and the presentations.
    if (auto recorder = device_->passRecorder()) {
        auto commands = recordPasses(label_, passes_);
        for (const auto& p : presents_) {
            RecordedCommand c;
            c.kind = RecordedCommand::Kind::present;
            c.commandBuffer = label_;
            // A drawable without a texture is recorded with an empty target.
            c.target = p.drawable->texture() ? p.drawable->texture()->label() : std::string();
            commands.push_back(std::move(c));
        }
        recorder->record(std::move(commands));
    }
    // Drawables are promised to their layer now, so a layer waiting for its presentations
    // knows about these before they run.
    for (const auto& p : presents_) {
        if (auto layer = p.drawable->layer_.lock()) layer->notePending();
    }
    // Comes last: the buffer may already be running on the executor when this returns, and the
    // lists belong to that run from here on.
    queue_->submit(shared_from_this());
}

// Runs on the queue's executor. An injected failure skips the passes entirely but still goes
// through finish(), so handlers and waiters hear of it like any other error.
void CommandBuffer::execute() {
    const auto seconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // Both times are steady clock seconds read on the CPU around runPasses, so they can be
    // compared with each other but are not times of day.
    const double start = seconds();
    std::optional<std::string> error;
    if (injectedFailure_) error = "the device reported an execution error";
    else error = detail::runPasses(*device_, queue_->runner_, passes_);
    {
        // Stored before finish(), so a completion handler can already read them.
        std::lock_guard lock(mutex_);
        gpuStart_ = start;
        gpuEnd_ = seconds();
    }
    finish(std::move(error));
}

double CommandBuffer::gpuStartTime() const {
    std::lock_guard lock(mutex_);
    return gpuStart_;
}

double CommandBuffer::gpuEndTime() const {
    std::lock_guard lock(mutex_);
    return gpuEnd_;
}

// The order matters. The status is set first so handlers can read the result, and done_ last so
// waitUntilCompleted() returns only after every handler has run. A handler therefore must not wait
// on its own buffer, as it would never wake.
void CommandBuffer::finish(std::optional<std::string> error) {
    {
        // Released before the handlers are called, since status() and error() take the same mutex.
        std::lock_guard lock(mutex_);
        status_ = error ? CommandBufferStatus::error : CommandBufferStatus::completed;
        error_ = error;
    }
    for (const auto& p : presents_) {
        // Called after a failure too, with the success argument false, so each presentation
        // announced in commit() is answered while its layer lives.
        if (auto layer = p.drawable->layer_.lock()) layer->show(p.drawable, p.atTime, !error.has_value(), true);
    }
    presents_.clear();
    // The passes go back to the queue before the handlers run: a caller that encodes its next
    // frame as soon as it hears of this one finds them there.
    queue_->keepPasses(passes_);  // releases the resources the passes held
    // Drops what keepPasses left behind: passes still held by an encoder or beyond the number it
    // keeps.
    passes_.clear();
    for (auto& h : handlers_) {
        try {
            h(*this);
        } catch (...) {
            // A handler's failure is its own; the buffer is done either way.
        }
    }
    // Frees what the handlers captured before waiters wake. This also breaks the cycle made by a
    // handler that captured its own buffer's handle.
    handlers_.clear();
    {
        // Set under the mutex, so a waiter cannot miss the change between testing done_ and going
        // to sleep.
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    cv_.notify_all();
}

// Returns at once for a buffer not yet committed. Waits on done_ and not on the status, which
// already reads completed or error while the handlers are still running.
void CommandBuffer::waitUntilCompleted() {
    std::unique_lock lock(mutex_);
    if (status_ == CommandBufferStatus::notEnqueued) return;
    cv_.wait(lock, [&] { return done_; });
}

CommandBufferStatus CommandBuffer::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<std::string> CommandBuffer::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// ---- queue ---------------------------------------------------------------------------------

// The shared handles of a queue's command buffers all have one size: their memory is kept when a
// handle goes and given to the next, so a steady stream of frames allocates none. Any thread.
struct detail::HandleBlocks {
    static constexpr std::size_t kept = 8;
    std::mutex lock;
    // Set by the first block given back and never changed afterwards; blocks of another size
    // bypass the list.
    std::size_t size = 0;  // of the kept blocks
    std::vector<void*> spare;

    // Room for all kept blocks is made up front, so give() never allocates while a handle is being
    // released.
    HandleBlocks() { spare.reserve(kept); }
    ~HandleBlocks() {
        for (void* b : spare) ::operator delete(b);
    }
    // Reuses the block given back last if the size matches, and otherwise allocates, outside the
    // lock.
    void* take(std::size_t bytes) {
        {
            std::lock_guard guard(lock);
            if (bytes == size && !spare.empty()) {
                void* b = spare.back();
                spare.pop_back();
                return b;
            }
        }
        return ::operator new(bytes);
    }
    // If the first block given back has 200 bytes, later 200-byte blocks are kept until eight are
    // waiting; a ninth, or one of another size, is freed.
    void give(void* block, std::size_t bytes) {
        {
            std::lock_guard guard(lock);
            if (size == 0) size = bytes;
            if (bytes == size && spare.size() < kept) {
                spare.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }
};

namespace {
// Routes a shared_ptr's control block through the kept blocks. The library rebinds the allocator
// to its own internal type, hence the converting constructor and the comparison across types.
template <class T>
struct HandleAllocator {
    using value_type = T;
    // Shared, because the control block carries a copy of the allocator: the list outlives the
    // queue for as long as a handle has yet to return its memory.
    std::shared_ptr<detail::HandleBlocks> blocks;
    explicit HandleAllocator(std::shared_ptr<detail::HandleBlocks> b) : blocks(std::move(b)) {}
    template <class U>
    HandleAllocator(const HandleAllocator<U>& other) : blocks(other.blocks) {}
    T* allocate(std::size_t n) { return static_cast<T*>(blocks->take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { blocks->give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const HandleAllocator<U>& other) const {
        return blocks == other.blocks;
    }
};
}  // namespace

CommandQueue::CommandQueue(std::shared_ptr<Device> device, std::string label)
    : device_(std::move(device)), label_(std::move(label)),
      executor_(std::make_unique<SerialQueue>("dev.tolvin.gpu.queue")),
      handleBlocks_(std::make_shared<detail::HandleBlocks>()) {}

// Spare buffers are bare pointers owned by this list alone. They hold no reference to the queue,
// or this destructor would never be reached.
CommandQueue::~CommandQueue() {
    for (CommandBuffer* b : spareBuffers_) delete b;
}

// Hands out a spare buffer or a new one, or null when a failure is injected.
std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() {
    if (fault::takeCommandBufferFailure()) return nullptr;
    CommandBuffer* made = nullptr;
    {
        std::lock_guard lock(spareLock_);
        if (!spareBuffers_.empty()) {
            made = spareBuffers_.back();
            spareBuffers_.pop_back();
        }
    }
    if (!made) made = new CommandBuffer();
    // The last owner hands the buffer back to its queue while the queue lives.
    std::weak_ptr<CommandQueue> home = weak_from_this();
    // The deleter holds the queue weakly, so the handle's own bookkeeping does not prolong the
    // queue's life; if the queue has gone, the buffer is simply deleted.
    auto cb = std::shared_ptr<CommandBuffer>(
        made,
        [home](CommandBuffer* b) {
            if (auto queue = home.lock()) queue->keepBuffer(b);
            else delete b;
        },
        HandleAllocator<CommandBuffer>(handleBlocks_));
    // Set at each handout, because keepBuffer clears both on return. The strong reference to the
    // queue keeps it alive until the buffer has run or is dropped.
    cb->device_ = device_;
    cb->queue_ = shared_from_this();
    return cb;
}

std::shared_ptr<EncodedPass> CommandQueue::takePass() {
    {
        std::lock_guard lock(spareLock_);
        if (!sparePasses_.empty()) {
            auto p = std::move(sparePasses_.back());
            sparePasses_.pop_back();
            return p;
        }
    }
    return std::make_shared<EncodedPass>();
}

// Takes the passes that nobody else holds and moves them out, leaving null entries in the caller's
// list. The caller clears the list afterwards, which frees those not kept.
void CommandQueue::keepPasses(std::vector<std::shared_ptr<EncodedPass>>& passes) {
    constexpr std::size_t kept = 32;
    for (auto& p : passes) {
        // A pass an encoder still holds is not reused; emptied here, so what it bound goes now.
        if (!p || p.use_count() != 1) continue;
        // Emptied before the lock is taken, and even when the list is full.
        p->reset();
        std::lock_guard lock(spareLock_);
        if (sparePasses_.size() < kept) sparePasses_.push_back(std::move(p));
    }
}

// Takes over the bare pointer: it is either stored or deleted. The caller holds a reference to the
// queue during the call, so dropping the buffer's own cannot destroy the queue midway.
void CommandQueue::keepBuffer(CommandBuffer* buffer) {
    constexpr std::size_t kept = 8;
    buffer->reset();
    // A spare buffer that kept this would form a cycle with the queue that stores it.
    buffer->queue_.reset();
    buffer->device_.reset();
    std::lock_guard lock(spareLock_);
    if (spareBuffers_.size() < kept) spareBuffers_.push_back(buffer);
    else delete buffer;
}

void CommandQueue::submit(std::shared_ptr<CommandBuffer> buffer) {
    // The task holds a bare pointer (kept inside the task, no allocation); the buffer holds itself
    // until it ran.
    CommandBuffer* b = buffer.get();
    // The buffer now owns itself, so the caller may drop its handle right after commit. The task
    // breaks this cycle.
    b->running_ = std::move(buffer);
    executor_->async([b] {
        // Moved to a local, so the buffer lives to the end of the task and, if this was the last
        // handle, is recycled or deleted there.
        auto self = std::move(b->running_);
        self->execute();
        self->queue_.reset();  // the queue may go once its last buffer ran
    });
}

}  // namespace platform::gpu
