// Encoded passes into a Vulkan command buffer: checked first, so a pass that cannot run as
// encoded ends the buffer with an error before anything of it is recorded.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/gpu/Internal.h"
#include "platform/gpu/Vulkan.h"

namespace platform::gpu {

namespace detail {

// What runPasses reuses from one call to the next: one command buffer, one fence and one arena, so
// a runner serves a single run at a time. The context is a plain pointer and must outlive the
// runner, because the destructor needs its device.
struct QueueRunner {
    Context* context = nullptr;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::unique_ptr<BufferObject> arena;  // grows to the largest buffer's bytes, then stays
    // Also cleans up a runner that ensureRunner gave up on halfway, hence the tests for null
    // handles. The command buffer needs no call of its own: destroying the pool frees it.
    ~QueueRunner() {
        arena.reset();
        if (fence) vkDestroyFence(context->device, fence, nullptr);
        if (pool) vkDestroyCommandPool(context->device, pool, nullptr);
    }
};

// Defined here because QueueRunner is complete only in this file; elsewhere the pointer can be
// held and dropped without knowing the type.
void QueueRunnerDeleter::operator()(QueueRunner* runner) const { delete runner; }

}  // namespace detail

namespace {

using detail::BufferObject;
using detail::Context;
using detail::fullBarrier;
using detail::resultText;

std::string quoted(const std::string& label) { return "'" + label + "'"; }

// Rounds v up to a multiple of a, which need not be a power of two but must not be 0: 20 with 16
// gives 35 / 16 * 16 = 32, and 32 stays 32.
VkDeviceSize alignUp(VkDeviceSize v, VkDeviceSize a) { return (v + a - 1) / a * a; }

// Whether the region is non-empty and lies wholly inside an existing level. The level is tested
// first, since the level sizes are only asked for one that exists.
bool regionFits(const Texture& t, std::int32_t level, Origin o, Size3 s) {
    if (level < 0 || level >= t.mipmapLevelCount()) return false;
    // The size is compared with what is left after the origin, so no sum can overflow: on a level
    // 100 wide, x = 90 with width 20 fails because 20 > 10. The origin is known to be non-negative
    // by then.
    return o.x >= 0 && o.y >= 0 && o.z == 0 && s.depth == 1 && s.width > 0 && s.height > 0 &&
           s.width <= t.levelWidth(level) - o.x && s.height <= t.levelHeight(level) - o.y;
}

bool bufferFits(const Buffer& b, std::size_t offset, std::size_t bytesPerRow, std::size_t rowBytes, std::int32_t rows) {
    if (bytesPerRow < rowBytes || rows <= 0) return false;
    // The last row needs only its own bytes, not a full stride: 3 rows of 40 bytes, 256 apart,
    // need 256 * 2 + 40 = 552.
    std::size_t need = bytesPerRow * std::size_t(rows - 1) + rowBytes;
    // The offset is tested first so that the subtraction after it cannot wrap.
    return offset <= b.length() && need <= b.length() - offset;
}

// `pass`: the pass's label, quoted only for the error (checked at every draw).
std::optional<std::string> checkStage(const Context& c, const StageBindings& s, const std::string& pass) {
    // Vulkan requires a storage buffer's descriptor offset to be a multiple of this limit. Bytes
    // that go through the arena need no test here, as the arena hands out aligned offsets itself.
    const VkDeviceSize align = c.properties.limits.minStorageBufferOffsetAlignment;
    for (std::size_t i = 0; i < s.bufferEnd; ++i) {
        const auto& slot = s.buffers[i];
        if (slot.buffer && slot.offset % align != 0)
            return "a buffer in " + quoted(pass) + " is bound at offset " + std::to_string(slot.offset) +
                   ", not a multiple of " + std::to_string(align);
    }
    // Empty means no error, as in the other check functions.
    return std::nullopt;
}

// Establishes what recordRender takes for granted: it dereferences the target, each draw's
// pipeline and the level's view without testing them again. Returns the first problem found, or
// nothing when the pass can be recorded.
std::optional<std::string> checkRender(const Context& c, const EncodedPass& pass) {
    const ColorAttachment& att = pass.descriptor.colorAttachment;
    if (!att.texture) return "the render pass " + quoted(pass.label) + " has no colour attachment";
    const Texture& tex = *att.texture;
    if ((tex.usage() & TextureUsage::renderTarget) == 0)
        return "the texture " + quoted(tex.label()) + " is not a render target";
    if (att.level < 0 || att.level >= tex.mipmapLevelCount())
        return "the render pass " + quoted(pass.label) + " targets a missing level";
    if (isDepth(tex.pixelFormat()))
        return "the render pass " + quoted(pass.label) + " has a depth texture as its colour attachment";
    const DepthAttachment& depth = pass.descriptor.depthAttachment;
    // A pass without depth counts as format invalid, the same value a pipeline without depth
    // carries, so the one comparison in the draw loop covers both cases.
    const PixelFormat depthFormat = depth.texture ? depth.texture->pixelFormat() : PixelFormat::invalid;
    if (depth.texture) {
        if (!isDepth(depthFormat) || (depth.texture->usage() & TextureUsage::renderTarget) == 0)
            return "the depth attachment " + quoted(depth.texture->label()) + " is not a depth render target";
        // The depth texture is attached at its level 0, while the colour target may be a smaller
        // level: drawing into level 1 of a 512 x 512 texture takes a 256 x 256 depth texture.
        if (depth.texture->width() != tex.levelWidth(att.level) || depth.texture->height() != tex.levelHeight(att.level))
            return "the depth attachment " + quoted(depth.texture->label()) + " differs in size from the target";
    }
    for (const DrawCommand& draw : pass.draws) {
        if (!draw.pipeline) return "a draw in " + quoted(pass.label) + " has no pipeline";
        const RenderPipelineState& p = *draw.pipeline;
        // With dynamic rendering a pipeline is built for fixed attachment formats, so the formats
        // have to match exactly; nothing converts between them at draw time.
        if (p.colorPixelFormat() != tex.pixelFormat())
            return "the pipeline " + quoted(p.label()) + " draws " + formatName(p.colorPixelFormat()) + " into the " +
                   formatName(tex.pixelFormat()) + " target " + quoted(tex.label());
        if (p.depthPixelFormat() != depthFormat)
            return "the pipeline " + quoted(p.label()) + " expects depth " + formatName(p.depthPixelFormat()) +
                   " in a pass with depth " + formatName(depthFormat);
        // Multiplied in 64 bits, as 65,536 vertices times 65,536 instances would come to 0 in 32.
        // The limit is 67,108,864 vertices over all instances of one draw, and a draw of exactly
        // that many still passes.
        std::uint64_t total = std::uint64_t(draw.vertexCount) * draw.instanceCount;
        if (total > (std::uint64_t(1) << 26)) return "a draw in " + quoted(pass.label) + " has too many vertices";
        // Indices are 32-bit, so the offset must be a multiple of 4 and vertexCount counts
        // indices. A buffer of 100 bytes read from offset 40 holds (100 - 40) / 4 = 15 of them.
        // The offset is compared with the length before it is subtracted from it.
        if (draw.indexBuffer &&
            (draw.indexOffset % 4 != 0 || draw.indexOffset > draw.indexBuffer->length() ||
             (draw.indexBuffer->length() - draw.indexOffset) / 4 < draw.vertexCount))
            return "a draw in " + quoted(pass.label) + " reads indices past its buffer";
        if (auto e = checkStage(c, draw.vertex, pass.label)) return e;
        if (auto e = checkStage(c, draw.fragment, pass.label)) return e;
    }
    return std::nullopt;
}

// The compute counterpart of checkRender. The encoded threadgroup size is only validated here; how
// many groups are dispatched follows from the function's own local size.
std::optional<std::string> checkCompute(const Context& c, const EncodedPass& pass) {
    for (const DispatchCommand& d : pass.dispatches) {
        if (!d.pipeline) return "a dispatch in " + quoted(pass.label) + " has no pipeline";
        const shader::uint3 tg = d.threadsPerThreadgroup;
        // A zero on any axis makes the product 0, so one test refuses every empty threadgroup. 32
        // x 32 x 1 = 1024 is just within the pipeline's maximum.
        std::uint64_t perGroup = std::uint64_t(tg.x) * tg.y * tg.z;
        if (perGroup == 0 || perGroup > d.pipeline->maxTotalThreadsPerThreadgroup())
            return "a dispatch of " + quoted(d.pipeline->label()) + " has an invalid threadgroup size";
        const shader::uint3 local = d.pipeline->function().localSize();
        // Groups needed per axis, rounded up so that a partly filled last group still runs: a grid
        // of 100 with a local size of 8 gives 107 / 8 = 13.
        const std::uint64_t groups[3] = {(std::uint64_t(d.grid.x) + local.x - 1) / std::max(local.x, 1u),
                                         (std::uint64_t(d.grid.y) + local.y - 1) / std::max(local.y, 1u),
                                         (std::uint64_t(d.grid.z) + local.z - 1) / std::max(local.z, 1u)};
        // The device limits each axis separately, so each is compared on its own rather than as a
        // product.
        for (int i = 0; i < 3; ++i) {
            if (groups[i] > c.properties.limits.maxComputeWorkGroupCount[i])
                return "a dispatch of " + quoted(d.pipeline->label()) + " has too many threads";
        }
        if (auto e = checkStage(c, d.bindings, pass.label)) return e;
    }
    return std::nullopt;
}

// Makes sure that recordBlit can dereference what each kind of blit uses and that its ranges lie
// inside the resources. It needs no Context, since none of its rules depends on device limits.
std::optional<std::string> checkBlit(const EncodedPass& pass) {
    for (const BlitCommand& c : pass.blits) {
        // The recording functions for blits name only the colour aspect of an image, which a depth
        // image does not have.
        if ((c.texture && isDepth(c.texture->pixelFormat())) || (c.texture2 && isDepth(c.texture2->pixelFormat())))
            return std::string("a blit of a depth texture");
        switch (c.kind) {
        case BlitCommand::Kind::mipmaps:
            if (!c.texture) return std::string("mipmaps of no texture");
            break;
        case BlitCommand::Kind::textureToBuffer:
        case BlitCommand::Kind::bufferToTexture: {
            if (!c.texture || !c.buffer) return std::string("a copy without its texture or buffer");
            const std::size_t bpp = bytesPerPixel(c.texture->pixelFormat());
            const std::size_t rowBytes = std::size_t(c.size.width) * bpp;
            // The order matters: regionFits refuses a negative width or height first, so
            // bufferFits never sees the wrapped rowBytes that a negative width would give.
            if (!regionFits(*c.texture, c.level, c.origin, c.size) ||
                !bufferFits(*c.buffer, c.offset, c.bytesPerRow, rowBytes, c.size.height))
                return "a copy of " + quoted(c.texture->label()) + " is out of range";
            // The device addresses buffer rows in whole texels.
            if (c.offset % bpp != 0 || c.bytesPerRow % bpp != 0)
                return "a copy of " + quoted(c.texture->label()) + " has rows or an offset not in whole texels";
            break;
        }
        case BlitCommand::Kind::textureToTexture:
            if (!c.texture || !c.texture2) return std::string("a copy without its textures");
            // The copy is recorded as vkCmdCopyImage, which moves texels as they are and converts
            // nothing.
            if (c.texture->pixelFormat() != c.texture2->pixelFormat())
                return "a copy between textures of different formats";
            // One size serves both sides, so it has to fit at the source origin and at the
            // destination origin, each on its own level.
            if (!regionFits(*c.texture, c.level, c.origin, c.size) || !regionFits(*c.texture2, c.level2, c.origin2, c.size))
                return "a copy of " + quoted(c.texture->label()) + " is out of range";
            break;
        case BlitCommand::Kind::fill:
            // The offset is checked before it is subtracted from the length, so the remainder
            // cannot wrap. A fill of length 0 passes and later writes nothing.
            if (!c.buffer || c.offset > c.buffer->length() || c.length > c.buffer->length() - c.offset)
                return std::string("a fill out of range");
            break;
        }
    }
    return std::nullopt;
}

// Picks the check for the pass's kind. runPasses calls it on the passes in order before it records
// any of them.
std::optional<std::string> check(const Context& c, const EncodedPass& pass) {
    switch (pass.kind) {
    case EncodedPass::Kind::render: return checkRender(c, pass);
    case EncodedPass::Kind::compute: return checkCompute(c, pass);
    case EncodedPass::Kind::blit: return checkBlit(pass);
    }
    // Reached only by a kind outside the three enumerators, as every case above returns.
    return std::nullopt;
}

// Bytes the upload arena needs for the passes (setBytes copies and the ends of fills).
VkDeviceSize arenaBytes(const Context& c, const std::vector<std::shared_ptr<EncodedPass>>& passes, std::size_t count) {
    // Must be the same alignment that runPasses gives the Arena, or the total would not match what
    // the puts consume. The floor of 16 applies where the device allows finer offsets.
    const VkDeviceSize align = std::max<VkDeviceSize>(c.properties.limits.minStorageBufferOffsetAlignment, 16);
    VkDeviceSize total = 0;
    // Adds one aligned block per slot that holds bytes: with an alignment of 64, 100 bytes take
    // 128. This is an upper bound, since draws that are skipped or that repeat the bindings before
    // them put nothing.
    auto stage = [&](const StageBindings& s) {
        for (std::size_t i = 0; i < s.bufferEnd; ++i) {
            const auto& slot = s.buffers[i];
            if (slot.hasBytes && slot.byteLength > 0) total += alignUp(slot.byteLength, align);
        }
    };
    for (std::size_t i = 0; i < count; ++i) {
        for (const DrawCommand& d : passes[i]->draws) {
            stage(d.vertex);
            stage(d.fragment);
        }
        for (const DispatchCommand& d : passes[i]->dispatches) stage(d.bindings);
        // A fill may put two unaligned ends of at most 3 bytes, each taking one aligned block. The
        // room is reserved for every blit whatever its kind, which keeps the sum simple.
        total += passes[i]->blits.size() * 2 * align;
    }
    return total;
}

// Writes into the arena, front to back.
class Arena {
public:
    // The buffer may be null when arenaBytes came to 0: no slot holds bytes then and there is no
    // blit, so neither put nor buffer is called.
    Arena(BufferObject* buffer, VkDeviceSize align) : buffer_(buffer), align_(align) {}
    // Copies the bytes in and returns their offset in the buffer. The size is not compared with
    // the buffer here: arenaBytes has reserved the room, so any new caller of put has to be
    // counted there too.
    VkDeviceSize put(const void* bytes, std::size_t size) {
        VkDeviceSize at = cursor_;
        std::memcpy(static_cast<std::uint8_t*>(buffer_->mapped) + at, bytes, size);
        // Rounding up after each put keeps the cursor a multiple of the alignment, which makes
        // every returned offset valid as a storage buffer offset. A put of 20 bytes at 0 with
        // alignment 16 moves it to 32.
        cursor_ = alignUp(cursor_ + size, align_);
        return at;
    }
    VkBuffer buffer() const { return buffer_->buffer; }

private:
    BufferObject* buffer_;
    VkDeviceSize align_;
    // Starts at 0 for each Arena, so each run writes the buffer from its beginning again.
    VkDeviceSize cursor_ = 0;
};

// Descriptor writes for one draw or dispatch; every slot of the layout is written, empty ones
// with the stand-ins. Held in place (a layout has at most `room` slots): a draw allocates nothing.
class Descriptors {
public:
    static constexpr std::size_t room = 32;
    // Each slot of a layout takes one write and one entry in either the buffer or the image array,
    // so a layout within `room` can overflow none of the three. A layout that outgrows it stops
    // the build here.
    static_assert(detail::graphicsSlots::total <= int(room) && detail::computeSlots::total <= int(room));
    explicit Descriptors(const Context& c) : c_(c) {}

    // `bytes`: the pass's store the slots' bytes lie in.
    void buffers(const StageBindings& s, detail::Slots slots, Arena* arena, const std::vector<std::uint8_t>* bytes) {
        for (int i = 0; i < slots.count; ++i) {
            const StageBindings::Slot& slot = s.buffers[std::size_t(i)];
            VkDescriptorBufferInfo info{c_.emptyBuffer->buffer, 0, VK_WHOLE_SIZE};
            if (slot.hasBytes && slot.byteLength > 0 && arena && bytes &&
                slot.byteOffset + slot.byteLength <= bytes->size()) {
                info = {arena->buffer(), arena->put(bytes->data() + slot.byteOffset, slot.byteLength), slot.byteLength};
            } else if (slot.buffer && slot.offset < slot.buffer->length()) {
                info = {slot.buffer->object().buffer, slot.offset, slot.buffer->length() - slot.offset};
            }
            // Stored before add takes its address: the write keeps a pointer to this entry, not a
            // copy of `info`.
            buffers_[bufferCount_] = info;
            add(slots.base + i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &buffers_[bufferCount_++]);
        }
    }

    void textures(const StageBindings& s, detail::Slots slots) {
        for (int i = 0; i < slots.count; ++i) {
            const auto& t = s.textures[i];
            // Sampled textures are bound with all their levels. The image layout is GENERAL
            // throughout these functions, so none of them has to record a layout change.
            images_[imageCount_] = {VK_NULL_HANDLE, t ? t->object().allLevels : c_.emptyImage->allLevels,
                                    VK_IMAGE_LAYOUT_GENERAL};
            add(slots.base + i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, &images_[imageCount_++], nullptr);
        }
    }

    void images(const StageBindings& s, detail::Slots slots) {
        for (int i = 0; i < slots.count; ++i) {
            const auto& t = s.textures[i];
            VkImageView view = t && t->object().storage ? t->object().levels[0] : c_.emptyImage->allLevels;
            images_[imageCount_] = {VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL};
            add(slots.base + i, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &images_[imageCount_++], nullptr);
        }
    }

    void samplers(const StageBindings& s, detail::Slots slots) {
        for (int i = 0; i < slots.count; ++i) {
            const auto& sampler = s.samplers[i];
            // Samplers share the image array, because Vulkan passes them through
            // VkDescriptorImageInfo; the view and the layout are ignored for this type.
            images_[imageCount_] = {sampler ? sampler->object().sampler : c_.defaultSampler->sampler, VK_NULL_HANDLE,
                                    VK_IMAGE_LAYOUT_UNDEFINED};
            add(slots.base + i, VK_DESCRIPTOR_TYPE_SAMPLER, &images_[imageCount_++], nullptr);
        }
    }

    // Records everything gathered so far as set 0. The writes point into this object's arrays, so
    // it has to stay where it is until this call; afterwards it can go.
    void push(VkCommandBuffer cb, VkPipelineBindPoint point, VkPipelineLayout layout) {
        c_.pushDescriptorSet(cb, point, layout, 0, std::uint32_t(writeCount_), writes_.data());
    }

private:
    void add(int binding, VkDescriptorType type, const VkDescriptorImageInfo* image, const VkDescriptorBufferInfo* buffer) {
        // The destination set stays null, as push descriptors ignore it.
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstBinding = std::uint32_t(binding);
        w.descriptorCount = 1;
        w.descriptorType = type;
        w.pImageInfo = image;
        w.pBufferInfo = buffer;
        writes_[writeCount_++] = w;
    }
    const Context& c_;
    // Left uninitialised on purpose of cost per draw; only the first writeCount_ entries are
    // handed to Vulkan.
    std::array<VkWriteDescriptorSet, room> writes_;
    std::array<VkDescriptorBufferInfo, room> buffers_;  // the writes point into them
    std::array<VkDescriptorImageInfo, room> images_;
    std::size_t writeCount_ = 0, bufferCount_ = 0, imageCount_ = 0;
};

void pushGraphics(const Context& c, VkCommandBuffer cb, const StageBindings& vertex, const StageBindings& fragment,
                  Arena* arena, const std::vector<std::uint8_t>* bytes) {
    using namespace detail::graphicsSlots;
    // Both stages live in one set, so they are written together, and a change in either stage
    // pushes both. The slot ranges from graphicsSlots keep the stages' bindings apart.
    Descriptors d(c);
    d.buffers(vertex, vertexBuffers, arena, bytes);
    d.textures(vertex, vertexTextures);
    d.samplers(vertex, vertexSamplers);
    d.buffers(fragment, fragmentBuffers, arena, bytes);
    d.textures(fragment, fragmentTextures);
    d.samplers(fragment, fragmentSamplers);
    d.push(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, c.graphicsLayout);
}

// Whether two draws of a pass bind the same things: the same buffers, textures and samplers, and
// bytes of the same content.
bool sameBindings(const StageBindings& a, const StageBindings& b, const std::vector<std::uint8_t>& bytes) {
    // Past both tables' ends every slot is empty.
    for (std::size_t i = 0, end = std::max(a.bufferEnd, b.bufferEnd); i < end; ++i) {
        const auto &x = a.buffers[i], &y = b.buffers[i];
        // Buffers are compared by identity and offset, not by content, since the shader would read
        // the same memory either way.
        if (x.hasBytes != y.hasBytes || x.buffer != y.buffer || x.offset != y.offset) return false;
        if (!x.hasBytes) continue;
        // A range outside the store counts as different, which only costs another push and keeps
        // the memcmp below within the store.
        if (x.byteLength != y.byteLength || x.byteOffset + x.byteLength > bytes.size() ||
            y.byteOffset + y.byteLength > bytes.size())
            return false;
        // Equal offsets and lengths mean the very same bytes, so the compare is skipped. Otherwise
        // the content decides: the same 64 bytes stored at 0 and again at 64 count as one binding.
        if (x.byteOffset != y.byteOffset &&
            std::memcmp(bytes.data() + x.byteOffset, bytes.data() + y.byteOffset, x.byteLength) != 0)
            return false;
    }
    for (std::size_t i = 0, end = std::max(a.textureEnd, b.textureEnd); i < end; ++i)
        if (a.textures[i] != b.textures[i]) return false;
    for (std::size_t i = 0, end = std::max(a.samplerEnd, b.samplerEnd); i < end; ++i)
        if (a.samplers[i] != b.samplers[i]) return false;
    return true;
}

// Starts dynamic rendering into one level of the target. Without `att` the target's content is
// loaded and stored, which suits a caller that must not disturb it. The caller ends it with
// endRendering.
void beginRendering(const Context& c, VkCommandBuffer cb, const Texture& target, std::int32_t level,
                    const ColorAttachment* att, const DepthAttachment* depth = nullptr) {
    VkRenderingAttachmentInfoKHR a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
    a.imageView = target.object().levels[std::size_t(level)];
    a.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (att) {
        a.loadOp = att->loadAction == LoadAction::clear  ? VK_ATTACHMENT_LOAD_OP_CLEAR
                   : att->loadAction == LoadAction::load ? VK_ATTACHMENT_LOAD_OP_LOAD
                                                         : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.storeOp = att->storeAction == StoreAction::store ? VK_ATTACHMENT_STORE_OP_STORE
                                                           : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // Vulkan reads the clear colour only when the load operation is a clear, so it can be
        // filled in regardless.
        a.clearValue.color = {{float(att->clearColor.red), float(att->clearColor.green), float(att->clearColor.blue),
                               float(att->clearColor.alpha)}};
    }
    VkRenderingInfoKHR ri{VK_STRUCTURE_TYPE_RENDERING_INFO_KHR};
    // Covers the whole level, so a clear reaches every pixel whatever the scissors of the draws
    // are.
    ri.renderArea = {{0, 0}, {std::uint32_t(target.levelWidth(level)), std::uint32_t(target.levelHeight(level))}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &a;
    VkRenderingAttachmentInfoKHR d{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
    if (depth && depth->texture) {
        // Level 0, the one whose size checkRender compared with the target.
        d.imageView = depth->texture->object().levels[0];
        d.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        d.loadOp = depth->loadAction == LoadAction::clear  ? VK_ATTACHMENT_LOAD_OP_CLEAR
                   : depth->loadAction == LoadAction::load ? VK_ATTACHMENT_LOAD_OP_LOAD
                                                           : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        d.storeOp = depth->storeAction == StoreAction::store ? VK_ATTACHMENT_STORE_OP_STORE
                                                             : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        d.clearValue.depthStencil = {float(depth->clearDepth), 0};
        ri.pDepthAttachment = &d;
    }
    // The structures above are locals that point at each other; Vulkan reads them during this
    // call, so they need not outlive it.
    c.beginRendering(cb, &ri);
}

// Clip space has y up: the viewport is flipped so that row 0 of the target is its top.
VkViewport flippedViewport(const std::optional<Viewport>& v, std::int32_t w, std::int32_t h) {
    // A negative height turns y over, with y naming the bottom edge. For originY 10 and height 100
    // that is y = 110 and height -100, so clip y = 1 lands on row 10 and clip y = -1 on row 110.
    if (!v) return {0, float(h), float(w), -float(h), 0, 1};
    return {float(v->originX), float(v->originY + v->height), float(v->width), -float(v->height), float(v->znear),
            float(v->zfar)};
}

// Expects a pass that checkRender accepted. Rendering begins and ends even when every draw is
// skipped, so a pass without draws still carries out its load and store actions, such as a clear.
void recordRender(const Context& c, VkCommandBuffer cb, const EncodedPass& pass, Arena& arena) {
    const ColorAttachment& att = pass.descriptor.colorAttachment;
    const Texture& target = *att.texture;
    const std::int32_t w = target.levelWidth(att.level), h = target.levelHeight(att.level);
    beginRendering(c, cb, target, att.level, &att, &pass.descriptor.depthAttachment);
    // The pipeline bound last, so that runs of draws with the same one bind it once. Draws skipped
    // below leave it untouched.
    VkPipeline bound = VK_NULL_HANDLE;
    // Every graphics pipeline shares one layout, so what was pushed stays bound across pipelines:
    // draws binding what the one before did (a picture drawn part by part) push nothing again.
    // The driver copies a set for every push.
    const DrawCommand* pushed = nullptr;
    for (const DrawCommand& draw : pass.draws) {
        if (draw.vertexCount == 0 || draw.instanceCount == 0) continue;
        VkRect2D scissor{{0, 0}, {std::uint32_t(w), std::uint32_t(h)}};
        if (draw.scissor) {
            // Clipped to the target in 64 bits, so the sum of origin and size does not overflow;
            // Vulkan refuses negative offsets. On a target 100 wide, x = -10 with width 50 becomes
            // 0 to 40.
            const std::int64_t x0 = std::clamp<std::int64_t>(draw.scissor->x, 0, w);
            const std::int64_t y0 = std::clamp<std::int64_t>(draw.scissor->y, 0, h);
            const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t(draw.scissor->x) + draw.scissor->width, 0, w);
            const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t(draw.scissor->y) + draw.scissor->height, 0, h);
            // Nothing of the scissor is left on the target, so the draw could not touch a pixel.
            if (x1 <= x0 || y1 <= y0) continue;
            scissor = {{std::int32_t(x0), std::int32_t(y0)}, {std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)}};
        }
        const VkViewport viewport = flippedViewport(draw.viewport, w, h);
        // Vulkan requires a width above 0; written with a negation, the test also drops a NaN
        // width. The height is negative after the flip, so only 0 is ruled out.
        if (!(viewport.width > 0) || viewport.height == 0) continue;
        VkPipeline p = draw.pipeline->object().pipeline;
        if (p != bound) {
            vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
            bound = p;
        }
        vkCmdSetViewport(cb, 0, 1, &viewport);
        vkCmdSetScissor(cb, 0, 1, &scissor);
        // Topology is set per draw, not by the pipeline, so one pipeline serves strips and lists.
        // Anything but a strip is drawn as a list.
        c.setPrimitiveTopology(cb, draw.type == PrimitiveType::triangleStrip ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP
                                                                             : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
        // Compares with the last draw that was pushed, not merely the previous one in the list: a
        // skipped draw pushed nothing and must not count.
        if (!pushed || !sameBindings(pushed->vertex, draw.vertex, pass.bytes) ||
            !sameBindings(pushed->fragment, draw.fragment, pass.bytes)) {
            pushGraphics(c, cb, draw.vertex, draw.fragment, &arena, &pass.bytes);
            // Points into pass.draws, which stays unchanged while the pass is recorded.
            pushed = &draw;
        }
        if (draw.indexBuffer) {
            // The byte offset goes into the binding, so the indexed draw starts at index 0.
            vkCmdBindIndexBuffer(cb, draw.indexBuffer->object().buffer, draw.indexOffset, VK_INDEX_TYPE_UINT32);
            vkCmdDrawIndexed(cb, draw.vertexCount, draw.instanceCount, 0, 0, draw.baseInstance);
        } else {
            vkCmdDraw(cb, draw.vertexCount, draw.instanceCount, draw.vertexStart, draw.baseInstance);
        }
    }
    c.endRendering(cb);
}

void recordCompute(const Context& c, VkCommandBuffer cb, const EncodedPass& pass, Arena& arena) {
    bool first = true;
    for (const DispatchCommand& d : pass.dispatches) {
        // An empty grid runs nothing and needs no barrier, and `first` stays as it was.
        if (d.grid.x == 0 || d.grid.y == 0 || d.grid.z == 0) continue;
        // Needed because the GPU may otherwise overlap dispatches, and a later one may read what
        // an earlier one wrote. The first needs none here, as runPasses puts a barrier before
        // every pass.
        if (!first) fullBarrier(cb);  // dispatches of one pass run one after another
        first = false;
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, d.pipeline->object().pipeline);
        // Unlike draws, each dispatch pushes its full set again; its bindings are not compared
        // with the ones before.
        Descriptors desc(c);
        desc.buffers(d.bindings, detail::computeSlots::buffers, &arena, &pass.bytes);
        desc.textures(d.bindings, detail::computeSlots::textures);
        desc.images(d.bindings, detail::computeSlots::images);
        desc.samplers(d.bindings, detail::computeSlots::samplers);
        desc.push(cb, VK_PIPELINE_BIND_POINT_COMPUTE, c.computeLayout);
        // The shader gets the exact grid, since the group count is rounded up: a grid of 100 in
        // groups of 8 runs 104 invocations, and only this value tells which ones lie past the end.
        // The fourth word is padding.
        const std::uint32_t grid[4] = {d.grid.x, d.grid.y, d.grid.z, 0};
        vkCmdPushConstants(cb, c.computeLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof grid, grid);
        const shader::uint3 local = d.pipeline->function().localSize();
        vkCmdDispatch(cb, (d.grid.x + local.x - 1) / local.x, (d.grid.y + local.y - 1) / local.y,
                      (d.grid.z + local.z - 1) / local.z);
    }
}

// Fills each level from the one above it, so level 0 must hold its final content first. A texture
// with a single level records nothing.
void recordMipmaps(const Context& c, VkCommandBuffer cb, const Texture& t) {
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(c.physical, t.object().format, &fp);
    // A linear blit is allowed only where the format supports linear filtering; other formats take
    // the nearest texel instead.
    const VkFilter filter =
        (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    for (std::int32_t l = 1; l < t.mipmapLevelCount(); ++l) {
        VkImageBlit b{};
        b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, std::uint32_t(l - 1), 0, 1};
        // The first offsets stay 0, so whole levels are scaled: 300 x 200 goes to 150 x 100, and a
        // side never falls below 1.
        b.srcOffsets[1] = {t.levelWidth(l - 1), t.levelHeight(l - 1), 1};
        b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, std::uint32_t(l), 0, 1};
        b.dstOffsets[1] = {t.levelWidth(l), t.levelHeight(l), 1};
        vkCmdBlitImage(cb, t.object().image, VK_IMAGE_LAYOUT_GENERAL, t.object().image, VK_IMAGE_LAYOUT_GENERAL, 1, &b,
                       filter);
        // The next round reads the level just written, so the blit has to finish first.
        fullBarrier(cb);
    }
}

// Describes the buffer side and the image side of a copy; the same structure serves both
// directions.
VkBufferImageCopy bufferImageCopy(const BlitCommand& c) {
    const std::size_t bpp = bytesPerPixel(c.texture->pixelFormat());
    VkBufferImageCopy r{};
    r.bufferOffset = c.offset;
    // Vulkan counts the row length in texels: 1024 bytes per row at 4 bytes a texel is 256. The
    // division is exact because checkBlit refuses strides that are not whole texels.
    r.bufferRowLength = std::uint32_t(c.bytesPerRow / bpp);
    r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, std::uint32_t(c.level), 0, 1};
    r.imageOffset = {c.origin.x, c.origin.y, 0};
    r.imageExtent = {std::uint32_t(c.size.width), std::uint32_t(c.size.height), 1};
    return r;
}

// Expects blits that checkBlit accepted. They take effect in the order encoded, each one seeing
// what those before it wrote.
void recordBlit(const Context& ctx, VkCommandBuffer cb, const EncodedPass& pass, Arena& arena) {
    for (const BlitCommand& c : pass.blits) {
        switch (c.kind) {
        case BlitCommand::Kind::mipmaps: recordMipmaps(ctx, cb, *c.texture); break;
        case BlitCommand::Kind::textureToBuffer: {
            VkBufferImageCopy r = bufferImageCopy(c);
            vkCmdCopyImageToBuffer(cb, c.texture->object().image, VK_IMAGE_LAYOUT_GENERAL, c.buffer->object().buffer, 1, &r);
            break;
        }
        case BlitCommand::Kind::bufferToTexture: {
            VkBufferImageCopy r = bufferImageCopy(c);
            vkCmdCopyBufferToImage(cb, c.buffer->object().buffer, c.texture->object().image, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
            break;
        }
        case BlitCommand::Kind::textureToTexture: {
            VkImageCopy r{};
            r.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, std::uint32_t(c.level), 0, 1};
            r.srcOffset = {c.origin.x, c.origin.y, 0};
            r.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, std::uint32_t(c.level2), 0, 1};
            r.dstOffset = {c.origin2.x, c.origin2.y, 0};
            r.extent = {std::uint32_t(c.size.width), std::uint32_t(c.size.height), 1};
            vkCmdCopyImage(cb, c.texture->object().image, VK_IMAGE_LAYOUT_GENERAL, c.texture2->object().image,
                           VK_IMAGE_LAYOUT_GENERAL, 1, &r);
            break;
        }
        case BlitCommand::Kind::fill: {
            if (c.length == 0) break;
            // vkCmdFillBuffer takes whole words; the bytes either side come from the arena.
            const VkBuffer target = c.buffer->object().buffer;
            const std::size_t begin = c.offset, end = c.offset + c.length;
            // The first word boundary at or after the start, held back to the end for fills that
            // reach none. Offset 5 with length 10 runs from 5 to 15, so the words are 8 to 12 and
            // the ends are 5 to 8 and 12 to 15.
            const std::size_t wordBegin = std::min(end, (begin + 3) / 4 * 4);
            // Never before wordBegin, so a fill inside one word has no word part: offset 5 with
            // length 2 gives 7 for both, and the first edge alone writes bytes 5 and 6.
            const std::size_t wordEnd = std::max(wordBegin, end / 4 * 4);
            const std::uint8_t bytes[4] = {c.value, c.value, c.value, c.value};
            if (wordEnd > wordBegin) {
                // All four bytes are equal, so the word is the same in either byte order.
                std::uint32_t pattern;
                std::memcpy(&pattern, bytes, 4);
                vkCmdFillBuffer(cb, target, wordBegin, wordEnd - wordBegin, pattern);
            }
            // Buffer copies have no alignment rule, so the odd bytes are copied from the arena. An
            // empty edge returns early, because Vulkan refuses a copy of size 0. The edges and the
            // word part do not overlap, so no barrier is needed between them.
            auto edge = [&](std::size_t at, std::size_t size) {
                if (size == 0) return;
                VkBufferCopy r{arena.put(bytes, size), at, size};
                vkCmdCopyBuffer(cb, arena.buffer(), target, 1, &r);
            };
            edge(begin, wordBegin - begin);
            edge(wordEnd, end - wordEnd);
            break;
        }
        }
        // After each blit, so that a following one may read or overwrite what this one wrote.
        fullBarrier(cb);
    }
}

// Makes the runner at its first use. `runner` is assigned only once everything exists, so after a
// failure it is still null and the next call starts afresh, while the partial one cleans up after
// itself.
bool ensureRunner(Context& c, detail::QueueRunnerPointer& runner) {
    if (runner) return true;
    auto r = detail::QueueRunnerPointer(new detail::QueueRunner());
    // Set before anything is created, because the destructor uses it on the early returns below.
    r->context = &c;
    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Without this flag runPasses could not reset the command buffer on its own, only the whole
    // pool.
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = c.family;
    if (vkCreateCommandPool(c.device, &pi, nullptr, &r->pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = r->pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(c.device, &ai, &r->commands) != VK_SUCCESS) return false;
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateFence(c.device, &fi, nullptr, &r->fence) != VK_SUCCESS) return false;
    runner = std::move(r);
    return true;
}

}  // namespace

namespace detail {

// Runs the passes up to the first that fails its check, waits for them, and then returns that
// check's error; the passes after it are dropped. An empty result means all of them ran. A failure
// of the device itself is returned in place of the check's error.
std::optional<std::string> runPasses(Device& device, QueueRunnerPointer& runner,
                                     const std::vector<std::shared_ptr<EncodedPass>>& passes) {
    Context& c = device.context();
    std::optional<std::string> error;
    std::size_t runnable = 0;
    for (; runnable < passes.size(); ++runnable) {
        if ((error = check(c, *passes[runnable]))) break;
    }
    // Either there were no passes, which is no error, or the first one failed and nothing is
    // submitted.
    if (runnable == 0) return error;
    if (!ensureRunner(c, runner)) return std::string("the device could not make a command buffer");

    const VkDeviceSize align = std::max<VkDeviceSize>(c.properties.limits.minStorageBufferOffsetAlignment, 16);
    // Must be known before recording: the arena cannot grow once descriptors in the command buffer
    // refer to it.
    const VkDeviceSize need = arenaBytes(c, passes, runnable);
    if (need > 0 && (!runner->arena || runner->arena->size < need)) {
        // The old arena goes first, so the two never take up memory together. If the new one
        // cannot be made, the pointer stays null and the next call tries again.
        runner->arena.reset();
        // At least 64 KiB, so that small growth from one run to the next does not replace the
        // buffer each time.
        runner->arena = c.makeBuffer(std::max<VkDeviceSize>(need, 64 * 1024), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                                                                  VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        if (!runner->arena) return std::string("the device has no memory for the command buffer's bytes");
    }
    Arena arena(runner->arena.get(), align);

    VkCommandBuffer cb = runner->commands;
    vkResetCommandBuffer(cb, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &bi);
    for (std::size_t i = 0; i < runnable; ++i) {
        // Before every pass, the first included, so each sees the writes of earlier passes and of
        // earlier submissions.
        fullBarrier(cb);
        const EncodedPass& pass = *passes[i];
        switch (pass.kind) {
        case EncodedPass::Kind::render: recordRender(c, cb, pass, arena); break;
        case EncodedPass::Kind::compute: recordCompute(c, cb, pass, arena); break;
        case EncodedPass::Kind::blit: recordBlit(c, cb, pass, arena); break;
        }
    }
    // Orders the last pass's writes before whatever uses the results next.
    fullBarrier(cb);
    if (VkResult r = vkEndCommandBuffer(cb); r != VK_SUCCESS) return "the command buffer failed: " + resultText(r);
    if (!c.submitAndWait(cb, runner->fence)) return std::string("the device failed to run the command buffer");
    // Holds the error of the pass that stopped the loop, even though the passes before it have
    // run.
    return error;
}

// Draws one triangle with the pipeline so that the driver compiles it now rather than in the first
// frame. It skips checkRender, so the caller has to pass targets whose formats match the pipeline;
// a null depthTarget means no depth attachment.
void warmPipeline(Device& device, const RenderPipelineState& pipeline, const Texture& target,
                  const std::shared_ptr<Texture>& depthTarget) {
    Context& c = device.context();
    const std::int32_t w = target.width(), h = target.height();
    DepthAttachment depth;
    depth.texture = depthTarget;
    depth.loadAction = LoadAction::clear;
    c.immediate(0, [&](VkCommandBuffer cb, BufferObject&) {
        // No colour attachment settings, so the target is loaded and stored rather than cleared.
        beginRendering(c, cb, target, 0, nullptr, &depth);
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.object().pipeline);
        const VkViewport viewport = flippedViewport(std::nullopt, w, h);
        const VkRect2D scissor{{0, 0}, {std::uint32_t(w), std::uint32_t(h)}};
        vkCmdSetViewport(cb, 0, 1, &viewport);
        vkCmdSetScissor(cb, 0, 1, &scissor);
        c.setPrimitiveTopology(cb, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
        pushGraphics(c, cb, StageBindings{}, StageBindings{}, nullptr, nullptr);
        vkCmdDraw(cb, 3, 1, 0, 0);
        c.endRendering(cb);
    });
}

}  // namespace detail

}  // namespace platform::gpu
