#pragma once
// The Vulkan objects behind the layer's types (not part of the layer's interface).
//
// One Context per process: instance, device, its one queue, the two pipeline layouts every
// pipeline uses, and the stand-ins bound to slots a draw leaves empty. All images stay in the
// GENERAL layout, and passes are separated by a full memory barrier: simple, and cheap next to
// the work of a pass.
#include <vulkan/vulkan.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gpu/PipelineCacheFile.h"
#include "platform/gpu/Types.h"

namespace platform::gpu::detail {

// Binding numbers of set 0, matching src/shaders/Bindings.glsl.
struct Slots {
    int base, count;
};
namespace graphicsSlots {
constexpr Slots vertexBuffers{0, 6}, vertexTextures{6, 2}, fragmentBuffers{8, 6}, fragmentTextures{14, 8},
    fragmentSamplers{22, 4}, vertexSamplers{26, 2};
constexpr int total = 28;
}  // namespace graphicsSlots
namespace computeSlots {
constexpr Slots buffers{0, 8}, textures{8, 8}, images{16, 8}, samplers{24, 4};
constexpr int total = 28;
}  // namespace computeSlots

struct Context;

struct BufferObject {
    Context* context = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void* mapped = nullptr;
    VkDeviceSize memorySize = 0;
    bool hugePages = false;  // advised: withdrawn before the memory is freed
    ~BufferObject();
};

struct ImageObject {
    Context* context = nullptr;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageView allLevels = VK_NULL_HANDLE;
    std::vector<VkImageView> levels;  // one view per level (attachments, storage)
    bool storage = false;
    VkDeviceSize memorySize = 0;
    bool hugePages = false;  // advised: withdrawn before the memory is freed
    ~ImageObject();
};

struct SamplerObject {
    Context* context = nullptr;
    VkSampler sampler = VK_NULL_HANDLE;
    ~SamplerObject();
};

struct ModuleObject {
    Context* context = nullptr;
    VkShaderModule module = VK_NULL_HANDLE;
    ~ModuleObject();
};

struct PipelineObject {
    Context* context = nullptr;
    VkPipeline pipeline = VK_NULL_HANDLE;
    ~PipelineObject();
};

struct Context {
    ~Context();

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    std::mutex queueMutex;  // vkQueueSubmit needs the queue to itself
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory{};
    std::string name;
    // Window presentation: the instance has VK_KHR_xcb_surface, the device VK_KHR_swapchain.
    bool hasXcbSurface = false;
    bool hasSwapchain = false;
    // The device can use memory the process already has (VK_EXT_external_memory_host), at
    // addresses and sizes in whole steps of `hostImportAlignment`.
    bool hasHostImport = false;
    VkDeviceSize hostImportAlignment = 0;
    PFN_vkGetMemoryHostPointerPropertiesEXT hostPointerProperties = nullptr;

    PFN_vkCmdPushDescriptorSetKHR pushDescriptorSet = nullptr;
    PFN_vkCmdBeginRenderingKHR beginRendering = nullptr;
    PFN_vkCmdEndRenderingKHR endRendering = nullptr;
    PFN_vkCmdSetPrimitiveTopologyEXT setPrimitiveTopology = nullptr;

    VkDescriptorSetLayout graphicsSetLayout = VK_NULL_HANDLE, computeSetLayout = VK_NULL_HANDLE;
    VkPipelineLayout graphicsLayout = VK_NULL_HANDLE, computeLayout = VK_NULL_HANDLE;
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    std::optional<std::filesystem::path> pipelineCacheFile;
    std::mutex pipelineCacheMutex;
    // What the file holds (the data's length and hash): an unchanged cache is not written again.
    std::optional<std::pair<std::size_t, std::size_t>> pipelineCacheWritten;

    // Bound where a draw or dispatch leaves a slot empty: zeros, and a trilinear clamped sampler.
    std::unique_ptr<BufferObject> emptyBuffer;
    std::unique_ptr<ImageObject> emptyImage;
    std::unique_ptr<SamplerObject> defaultSampler;

    // Synchronous work outside any queue (uploads, read-backs): one command buffer and a
    // staging buffer that grows and is reused.
    std::mutex immediateMutex;
    VkCommandPool immediatePool = VK_NULL_HANDLE;
    VkCommandBuffer immediateCommands = VK_NULL_HANDLE;
    VkFence immediateFence = VK_NULL_HANDLE;
    std::unique_ptr<BufferObject> staging;

    // The process's context, made on first call; null when no usable device.
    static std::shared_ptr<Context> shared();
    // Off (the default): made once and kept. On: it ends `keptFor` seconds after its last user
    // lets go (at once for 0), unless a user comes back by then.
    static void setReleasedWhenUnused(bool on, double keptFor = 0);
    // Whether a context exists now: from its making until its teardown (on the thread of its last
    // user) is over.
    static bool isAlive();
    // The context in use or lingering, taken as `shared` would take it; null when there is none
    // (never makes one).
    static std::shared_ptr<Context> sharedIfAlive();
    // Waits, at most `limit`, until no context is being torn down on another thread; false when
    // one still is. The process's exit waits so too.
    static bool awaitTeardowns(std::chrono::steady_clock::duration limit);
    // Whether it exists with no user, waiting out its kept time.
    static bool isLingering();
    // The files the process had mapped before the first device (the driver's came after them).
    static const std::set<std::string>& filesBeforeDriver();

    std::optional<std::uint32_t> memoryType(std::uint32_t bits, VkMemoryPropertyFlags flags) const;
    // On a CPU device, asks the kernel to back a large block of fresh device memory (`mapped`, or
    // mapped here when null) with huge pages, before anything touches it: its first touch then
    // costs a fault per 2 MiB instead of one per page. Elsewhere, or for a small block, nothing.
    // Returns whether it asked; the block's owner then calls `withdrawHugePages` before freeing it.
    bool adviseHugePages(VkDeviceMemory memory, VkDeviceSize size, std::uint32_t memoryTypeIndex,
                         void* mapped = nullptr) const;
    // The CPU driver's device memory is the process's heap: a range left advised would give the
    // allocator's later small blocks there huge pages too.
    void withdrawHugePages(VkDeviceMemory memory, VkDeviceSize size, void* mapped = nullptr) const;
    std::unique_ptr<BufferObject> makeBuffer(VkDeviceSize size, VkBufferUsageFlags usage);
    // A buffer over `size` bytes of the caller's own memory at `pointer`, which must outlive it;
    // null where the device cannot use it (no support, or not on the device's alignment).
    std::unique_ptr<BufferObject> importHostBuffer(void* pointer, VkDeviceSize size, VkBufferUsageFlags usage);
    // Records with `record` (given the staging buffer of at least `stagingSize` bytes), submits,
    // waits, then calls `after` with the staging buffer still reserved. False when the device fails.
    bool immediate(VkDeviceSize stagingSize, const std::function<void(VkCommandBuffer, BufferObject& staging)>& record,
                   const std::function<void(BufferObject& staging)>& after = {});
    // Submits and waits on `fence`. False when the device fails.
    bool submitAndWait(VkCommandBuffer commands, VkFence fence);
    // Writes the pipeline cache to its file when it changed since the last write.
    void savePipelineCache();
};

VkFormat vkFormat(PixelFormat format);
// A barrier between everything before and everything after.
void fullBarrier(VkCommandBuffer commands);
// Moves a colour image whose contents don't matter into `layout` for transfer writes.
void discardInto(VkCommandBuffer commands, VkImage image, VkImageLayout layout, std::uint32_t levels = 1);
// A new image into the one layout it keeps (general), cleared to zero.
// A new depth image into the general layout, cleared to the far plane.
void clearNewDepth(VkCommandBuffer commands, VkImage image);
void clearNew(VkCommandBuffer commands, VkImage image, std::uint32_t levels = 1);
std::string resultText(VkResult result);
// The header fields a pipeline cache of this device carries.
PipelineCacheIdentity cacheIdentity(const VkPhysicalDeviceProperties& properties);

// What the loader is told to leave out when the device is made (the value of
// VK_LOADER_DRIVERS_DISABLE), or none. With no GPU device node on the machine no hardware driver
// can give a device, yet the loader would load and relocate every installed one to hear so: a
// third of making the device on a machine without a GPU. Never over the user's own choice of
// drivers. `variable` reads the environment, `exists` the file system.
std::optional<std::string> driversToSkip(const std::function<const char*(const char*)>& variable,
                                         const std::function<bool(const char*)>& exists);
// Sets the driver's environment once (Device::prepareEnvironment).
void prepareEnvironment();
// Device::waitUntilIdle, for a program's last step (the test programs' end) that links the GPU
// layer only when it is used.
void waitUntilIdle();

}  // namespace platform::gpu::detail
