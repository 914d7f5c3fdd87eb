/*
 * Creates the Vulkan device that the process shares, hands it out, and tears it down after its
 * last user. prepareEnvironment sets what the loader and driver read; the first Context::shared
 * then runs create, which picks a physical device and builds the layouts, the small default
 * resources and the pipeline cache. Callers hold the context through a Lease, whose end either
 * destroys the context or parks it as lingering until a timer fires. One SharedContext under a
 * single mutex tracks all this, and teardowns run outside that mutex. Buffers, images and the
 * other objects hold a plain pointer to their context, so they must be gone before it is.
 */
#include "platform/gpu/Vulkan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#include <cmath>
#endif

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Logger.h"
#include "platform/gpu/CodePages.h"
#include "platform/gpu/PipelineCacheFile.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/QueueTimer.h"
#include "platform/foundation/ProcessIdentity.h"

namespace platform::gpu::detail {

namespace {
// Declared ahead because the Context destructor calls it; the definition is in a later unnamed
// namespace, which is the same one within a source file.
std::optional<std::filesystem::path> cacheFolder();
}

// Frees whatever the object got, so makeBuffer and importHostBuffer can simply drop a half-built
// one on failure. The buffer goes before the memory it is bound to.
BufferObject::~BufferObject() {
    if (!context) return;
    if (buffer) vkDestroyBuffer(context->device, buffer, nullptr);
    // The advice belongs to the address range, not to this allocation: if the driver's allocator
    // used the range again, the next block would still carry it. It has to happen before the free,
    // while the memory can still be reached.
    if (memory && hugePages) context->withdrawHugePages(memory, memorySize, mapped);
    if (memory) vkFreeMemory(context->device, memory, nullptr);
}

// Views go before the image they look at, and the image before its memory. No mapping is passed on
// when the huge pages are withdrawn, so the block is mapped for the length of that call.
ImageObject::~ImageObject() {
    if (!context) return;
    for (VkImageView v : levels) vkDestroyImageView(context->device, v, nullptr);
    if (allLevels) vkDestroyImageView(context->device, allLevels, nullptr);
    if (image) vkDestroyImage(context->device, image, nullptr);
    if (memory && hugePages) context->withdrawHugePages(memory, memorySize);
    if (memory) vkFreeMemory(context->device, memory, nullptr);
}

SamplerObject::~SamplerObject() {
    if (context && sampler) vkDestroySampler(context->device, sampler, nullptr);
}

ModuleObject::~ModuleObject() {
    if (context && module) vkDestroyShaderModule(context->device, module, nullptr);
}

PipelineObject::~PipelineObject() {
    if (context && pipeline) vkDestroyPipeline(context->device, pipeline, nullptr);
}

Context::~Context() {
    if (device) {
        // The device may still be working with the objects below, and Vulkan forbids destroying
        // them in that state.
        vkDeviceWaitIdle(device);
        // Reset by hand because their destructors call into the device: left to the members' own
        // destruction, they would run after vkDestroyDevice.
        staging.reset();
        emptyBuffer.reset();
        emptyImage.reset();
        defaultSampler.reset();
        if (immediateFence) vkDestroyFence(device, immediateFence, nullptr);
        // Destroying the pool frees the immediate command buffer along with it.
        if (immediatePool) vkDestroyCommandPool(device, immediatePool, nullptr);
        if (pipelineCache) vkDestroyPipelineCache(device, pipelineCache, nullptr);
        if (graphicsLayout) vkDestroyPipelineLayout(device, graphicsLayout, nullptr);
        if (computeLayout) vkDestroyPipelineLayout(device, computeLayout, nullptr);
        if (graphicsSetLayout) vkDestroyDescriptorSetLayout(device, graphicsSetLayout, nullptr);
        if (computeSetLayout) vkDestroyDescriptorSetLayout(device, computeSetLayout, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
#if defined(__GLIBC__)
    // The driver frees tens of megabytes in many small blocks; hand the free pages back.
    malloc_trim(0);
#endif
    // Its libraries may stay mapped (lavapipe's LLVM cannot be unloaded): their code pages go too,
    // and their relocated data becomes a file's pages, which can go the same way.
    if (instance) {
        // The instance is already destroyed here; its handle merely tells that one was made, and
        // so that libraries may have been loaded.
        releaseCleanFilePages(filesBeforeDriver());
        if (auto folder = cacheFolder()) moveRelocatedDataToFile(filesBeforeDriver(), *folder);
    }
}

// The set is taken at the first call and stays the same afterwards, also for later contexts.
// create must therefore call this before its first Vulkan call, or the loader's and driver's files
// would count as having been there before.
const std::set<std::string>& Context::filesBeforeDriver() {
    static const std::set<std::string> files = mappedFiles();
    return files;
}

// The 8-bit formats map to UNORM rather than SRGB ones, so the device does no colour conversion on
// reads or writes. `invalid` gives VK_FORMAT_UNDEFINED.
VkFormat vkFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::r8Unorm: return VK_FORMAT_R8_UNORM;
    case PixelFormat::rg8Unorm: return VK_FORMAT_R8G8_UNORM;
    case PixelFormat::rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case PixelFormat::bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case PixelFormat::r16Float: return VK_FORMAT_R16_SFLOAT;
    case PixelFormat::rg16Float: return VK_FORMAT_R16G16_SFLOAT;
    case PixelFormat::rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case PixelFormat::rgba32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case PixelFormat::depth32Float: return VK_FORMAT_D32_SFLOAT;
    case PixelFormat::invalid: break;
    }
    return VK_FORMAT_UNDEFINED;
}

// Makes all earlier device writes visible to all later commands' reads and writes, at the price of
// letting nothing overlap. It is a memory barrier without image barriers, so image layouts stay as
// they are.
void fullBarrier(VkCommandBuffer commands) {
    VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b,
                         0, nullptr, 0, nullptr);
}

// Moves a colour image into `layout` and gives up its contents, which the UNDEFINED old layout
// permits. It waits for no earlier work, so it suits an image nothing uses yet. It makes the image
// ready for transfer writes alone: another barrier is needed before shaders touch it.
void discardInto(VkCommandBuffer commands, VkImage image, VkImageLayout layout, std::uint32_t levels) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = 0;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = layout;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
}

void clearNewDepth(VkCommandBuffer commands, VkImage image) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    // 1 is the far end of Vulkan's usual 0..1 depth range, so a fresh depth image hides nothing
    // under a "less" test. The stencil value has no effect, as the range names the depth aspect
    // alone.
    const VkClearDepthStencilValue far{1, 0};
    vkCmdClearDepthStencilImage(commands, image, VK_IMAGE_LAYOUT_GENERAL, &far, 1, &b.subresourceRange);
}

// New image memory holds undefined bytes. This makes all `levels` transparent black and leaves the
// image in the GENERAL layout, where both the clear and later shader access are allowed.
void clearNew(VkCommandBuffer commands, VkImage image, std::uint32_t levels) {
    discardInto(commands, image, VK_IMAGE_LAYOUT_GENERAL, levels);
    VkClearColorValue zero{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
}

// Pipeline cache data is valid just for the vendor, device and cache UUID it came from, so these
// three mark a stored file as usable on this device.
PipelineCacheIdentity cacheIdentity(const VkPhysicalDeviceProperties& p) {
    PipelineCacheIdentity id;
    id.vendorID = p.vendorID;
    id.deviceID = p.deviceID;
    std::memcpy(id.uuid.data(), p.pipelineCacheUUID, id.uuid.size());
    return id;
}

std::string resultText(VkResult result) {
    switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_DEVICE_LOST: return "the device was lost";
    case VK_ERROR_INITIALIZATION_FAILED: return "the driver failed to initialise";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "no compatible Vulkan driver";
    // Codes without a text of their own come out as their number: VK_ERROR_MEMORY_MAP_FAILED reads
    // "Vulkan error -5".
    default: return "Vulkan error " + std::to_string(int(result));
    }
}

// Bit i of `bits` says that memory type i is allowed, as Vulkan reports it in memoryTypeBits. The
// lowest allowed index with all of `flags` wins: bits 0b110 with type 1 lacking a flag gives 2.
// With flags 0 the first allowed type is taken.
std::optional<std::uint32_t> Context::memoryType(std::uint32_t bits, VkMemoryPropertyFlags flags) const {
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
    }
    return std::nullopt;
}

namespace {

constexpr VkDeviceSize hugePage = VkDeviceSize(2) << 20;

// The whole huge pages inside a block mapped at `at`.
std::pair<std::uintptr_t, std::uintptr_t> hugeRange(void* at, VkDeviceSize size) {
    // The start is rounded up and the end down, so neighbouring memory in a partly covered page is
    // left out. A 5 MiB block at 3 MiB gives 4..8 MiB, two pages; a 2 MiB block there gives 4..4,
    // nothing. For small blocks the end can even lie before the start, so callers test end >
    // begin.
    const auto begin = (reinterpret_cast<std::uintptr_t>(at) + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(at) + size) & ~std::uintptr_t(hugePage - 1);
    return {begin, end};
}

}  // namespace

// Asks the kernel to back a large block with huge pages. This is limited to CPU drivers, where
// device memory is the process's own memory, and to host-visible types, since the address is
// needed. From 4 MiB up a block holds at least one whole huge page wherever it starts. The result
// tells the owner whether there is advice to withdraw before freeing.
bool Context::adviseHugePages(VkDeviceMemory block, VkDeviceSize size, std::uint32_t memoryTypeIndex,
                              void* mapped) const {
    if (properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU || size < 2 * hugePage ||
        memoryTypeIndex >= memory.memoryTypeCount ||
        !(memory.memoryTypes[memoryTypeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
        return false;
    void* at = mapped;
    // Vulkan does not allow mapping memory that is mapped already, so an owner with a lasting
    // mapping passes it in; otherwise the block is mapped here and unmapped again below.
    if (!at && vkMapMemory(device, block, 0, VK_WHOLE_SIZE, 0, &at) != VK_SUCCESS) return false;
    // The kernel may decline (a failure changes nothing).
    const auto [begin, end] = hugeRange(at, size);
    const bool asked = end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
    if (!mapped) vkUnmapMemory(device, block);
    return asked;
}

// Undoes adviseHugePages over the same range, worked out again from the address and size, so
// `size` must be the one given then. If the block cannot be mapped, nothing is withdrawn.
void Context::withdrawHugePages(VkDeviceMemory block, VkDeviceSize size, void* mapped) const {
    void* at = mapped;
    if (!at && vkMapMemory(device, block, 0, VK_WHOLE_SIZE, 0, &at) != VK_SUCCESS) return;
    const auto [begin, end] = hugeRange(at, size);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NOHUGEPAGE);
    if (!mapped) vkUnmapMemory(device, block);
}

// Makes a buffer with its own memory that stays mapped for its whole life. Null on any failure;
// the partly built object then frees what it had got.
std::unique_ptr<BufferObject> Context::makeBuffer(VkDeviceSize size, VkBufferUsageFlags usage) {
    auto b = std::make_unique<BufferObject>();
    b->context = this;
    b->size = size;
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &ci, nullptr, &b->buffer) != VK_SUCCESS) return nullptr;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, b->buffer, &req);
    // Host-coherent memory lets the CPU write through `mapped` without flushing, and read without
    // invalidating.
    auto type = memoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!type) return nullptr;
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *type;
    if (vkAllocateMemory(device, &ai, nullptr, &b->memory) != VK_SUCCESS) return nullptr;
    if (vkBindBufferMemory(device, b->buffer, b->memory, 0) != VK_SUCCESS) return nullptr;
    if (vkMapMemory(device, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped) != VK_SUCCESS) return nullptr;
    // The driver may ask for more than `size`, for instance to round up. The memory size is kept
    // apart because the huge page range must be the same at withdrawal.
    b->memorySize = req.size;
    b->hugePages = adviseHugePages(b->memory, req.size, *type, b->mapped);
    return b;
}

// Wraps memory the caller already has in a buffer, so the device reads and writes it in place. The
// caller keeps ownership and must keep the memory valid as long as the buffer lives. Null when the
// device cannot import or any step fails.
std::unique_ptr<BufferObject> Context::importHostBuffer(void* pointer, VkDeviceSize size, VkBufferUsageFlags usage) {
    if (!hasHostImport || !hostPointerProperties || !pointer || size == 0 || hostImportAlignment == 0) return nullptr;
    // Both the address and the size must be multiples of the device's import alignment, and
    // nothing is rounded here: with 4096, a size of 8192 passes and 5000 is refused.
    if (reinterpret_cast<std::uintptr_t>(pointer) % hostImportAlignment != 0 || size % hostImportAlignment != 0)
        return nullptr;
    VkMemoryHostPointerPropertiesEXT host{VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT};
    if (hostPointerProperties(device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, pointer, &host) !=
        VK_SUCCESS)
        return nullptr;
    auto b = std::make_unique<BufferObject>();
    b->context = this;
    b->size = size;
    VkExternalMemoryBufferCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO};
    external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.pNext = &external;
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &ci, nullptr, &b->buffer) != VK_SUCCESS) return nullptr;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, b->buffer, &req);
    // The type must suit both the buffer and this particular pointer, hence the intersection of
    // the two masks.
    auto type = memoryType(req.memoryTypeBits & host.memoryTypeBits,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // Just the caller's `size` bytes are imported, so a buffer that needs more cannot be bound to
    // them.
    if (!type || req.size > size) return nullptr;
    VkImportMemoryHostPointerInfoEXT import{VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT};
    import.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
    import.pHostPointer = pointer;
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.pNext = &import;
    ai.allocationSize = size;
    ai.memoryTypeIndex = *type;
    if (vkAllocateMemory(device, &ai, nullptr, &b->memory) != VK_SUCCESS) return nullptr;
    if (vkBindBufferMemory(device, b->buffer, b->memory, 0) != VK_SUCCESS) return nullptr;
    b->mapped = pointer;  // freeing the device memory leaves the caller's mapping alone
    b->memorySize = size;
    return b;
}

// Submits one command buffer and blocks until the device is done with it. The fence must be
// unsignalled on entry and is reset afterwards for the next use.
bool Context::submitAndWait(VkCommandBuffer commands, VkFence fence) {
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &commands;
    {
        // Vulkan requires that one thread at a time uses a queue. The lock ends before the wait,
        // so other threads can submit meanwhile.
        std::lock_guard lock(queueMutex);
        if (vkQueueSubmit(queue, 1, &si, fence) != VK_SUCCESS) return false;
    }
    VkResult r = vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
    vkResetFences(device, 1, &fence);
    return r == VK_SUCCESS;
}

// Records commands through `record`, runs them and waits, then lets `after` read results from the
// staging buffer. The command buffer, fence and staging buffer are shared, so the lock is held
// throughout. `record` must not call immediate itself: that would reset the command buffer being
// recorded. On failure it returns false and `after` does not run.
bool Context::immediate(VkDeviceSize stagingSize, const std::function<void(VkCommandBuffer, BufferObject&)>& record,
                        const std::function<void(BufferObject&)>& after) {
    std::lock_guard lock(immediateMutex);
    if (!staging || staging->size < stagingSize) {
        // The old buffer can go at once, because the call that used it waited for the device. The
        // buffer grows when needed and does not shrink: after the 64 KiB minimum, a request for
        // 100000 bytes makes a new one of that size. If making it fails, the next call tries
        // again.
        staging.reset();
        staging = makeBuffer(std::max<VkDeviceSize>(stagingSize, 64 * 1024),
                             VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        if (!staging) return false;
    }
    vkResetCommandBuffer(immediateCommands, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(immediateCommands, &bi);
    // The barriers on both sides order this work against other submissions on the queue: the first
    // lets it see their writes, the second lets later ones see its own.
    fullBarrier(immediateCommands);
    record(immediateCommands, *staging);
    fullBarrier(immediateCommands);
    if (vkEndCommandBuffer(immediateCommands) != VK_SUCCESS) return false;
    if (!submitAndWait(immediateCommands, immediateFence)) return false;
    if (after) after(*staging);
    return true;
}

void Context::savePipelineCache() {
    if (!pipelineCacheFile) return;
    std::lock_guard lock(pipelineCacheMutex);
    std::size_t size = 0;
    if (vkGetPipelineCacheData(device, pipelineCache, &size, nullptr) != VK_SUCCESS || size == 0) return;
    std::vector<std::uint8_t> data(size);
    // The cache may change between the two calls. If it grew, Vulkan answers VK_INCOMPLETE and
    // this save is skipped; if it shrank, the resize below cuts the unused tail.
    if (vkGetPipelineCacheData(device, pipelineCache, &size, data.data()) != VK_SUCCESS) return;
    data.resize(size);
    const std::pair<std::size_t, std::size_t> written{
        size, std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data.data()), size))};
    // Same size and hash as the data last read or written: the file is left alone. The pair is
    // updated after a successful write alone, so a failed one is tried again at the next save.
    if (pipelineCacheWritten == written) return;
    if (pipeline_cache::write(*pipelineCacheFile, data)) pipelineCacheWritten = written;
}

// Gives the name patterns of hardware drivers the loader need not load on a machine without a GPU,
// or nothing when the loader should be left to itself. The environment and file tests come in as
// functions, so the decision itself depends on no global state.
std::optional<std::string> driversToSkip(const std::function<const char*(const char*)>& variable,
                                         const std::function<bool(const char*)>& exists) {
    // Any of these being set, even to an empty string, means the choice of drivers was made
    // elsewhere.
    for (const char* chosen : {"VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES", "VK_LOADER_DRIVERS_SELECT",
                               "VK_LOADER_DRIVERS_DISABLE"})
        if (variable(chosen)) return std::nullopt;
    // The kernel's render nodes (every Mesa hardware driver), and the nodes of the drivers that
    // bring their own kernel part.
    for (const char* node : {"/dev/dri", "/dev/nvidiactl", "/dev/nvidia0", "/dev/dxg", "/dev/mali0", "/dev/kgsl-3d0",
                             "/dev/pvr_sync"})
        if (exists(node)) return std::nullopt;
    // By their manifests' names; a CPU driver (lvp, swiftshader) matches none of them.
    return std::string("*intel*,*radeon*,*amd_icd*,*nouveau*,*nvidia*,*freedreno*,*broadcom*,*panfrost*,*powervr*,"
                       "*imagination*,*virtio*,*asahi*,*dzn*");
}

namespace {

// Lower is better: a real GPU first, lavapipe last.
int rank(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 4;
    default: return 3;
    }
}

bool hasExtension(VkPhysicalDevice device, const char* name) {
    std::uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> list(n);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &n, list.data());
    return std::any_of(list.begin(), list.end(), [&](const VkExtensionProperties& e) {
        return std::strcmp(e.extensionName, name) == 0;
    });
}

// Finds the first queue family that does both graphics and compute, since the context uses one
// queue for all its work. Nothing when the device has no such family.
std::optional<std::uint32_t> queueFamily(VkPhysicalDevice device) {
    std::uint32_t n = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &n, nullptr);
    std::vector<VkQueueFamilyProperties> families(n);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &n, families.data());
    const VkQueueFlags need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    for (std::uint32_t i = 0; i < n; ++i) {
        if ((families[i].queueFlags & need) == need) return i;
    }
    return std::nullopt;
}

// Where the drivers' caches go: the app's folder under the user's cache directory.
std::optional<std::filesystem::path> cacheFolder() {
    auto caches = FileManager::defaultManager()->cachesDirectory();
    if (!caches) return std::nullopt;
    std::filesystem::path folder = *caches / ProcessIdentity::current().name / "GPU";
    std::error_code ec;
    // Makes the folder and its "mesa" subfolder in one go; folders that exist already are no
    // error. When it fails, callers go on without caches on disk.
    std::filesystem::create_directories(folder / "mesa", ec);
    if (ec) return std::nullopt;
    return folder;
}

VkDescriptorSetLayout makeSetLayout(VkDevice device, const std::vector<VkDescriptorSetLayoutBinding>& bindings) {
    VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // Descriptors for such a set are written straight into the command buffer with
    // vkCmdPushDescriptorSetKHR, so no descriptor pool or set has to be allocated and tracked.
    // Vulkan allows one push set per pipeline layout.
    ci.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    ci.bindingCount = std::uint32_t(bindings.size());
    ci.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (vkCreateDescriptorSetLayout(device, &ci, nullptr, &layout) != VK_SUCCESS) return VK_NULL_HANDLE;
    return layout;
}

// Adds one binding per slot, numbered from the base: base 4 and count 3 give bindings 4, 5 and 6.
// All kinds of slot share one set, so their number ranges must not overlap.
void addSlots(std::vector<VkDescriptorSetLayoutBinding>& out, Slots slots, VkDescriptorType type,
              VkShaderStageFlags stages) {
    for (int i = 0; i < slots.count; ++i) {
        VkDescriptorSetLayoutBinding b{};
        b.binding = std::uint32_t(slots.base + i);
        b.descriptorType = type;
        b.descriptorCount = 1;
        b.stageFlags = stages;
        out.push_back(b);
    }
}

// Builds the one graphics and one compute pipeline layout. Handles go into the context as soon as
// they exist, so its destructor frees them if a later step fails.
bool makeLayouts(Context& c) {
    using namespace graphicsSlots;
    std::vector<VkDescriptorSetLayoutBinding> g;
    addSlots(g, vertexBuffers, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_VERTEX_BIT);
    addSlots(g, vertexTextures, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_VERTEX_BIT);
    // The vertex stage may read the fragment stage's buffers too: a draw's constants read once per
    // vertex and handed on as flat inputs cost lavapipe nothing per pixel, where a fragment
    // function's own buffer reads are done lane by lane.
    addSlots(g, fragmentBuffers, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT);
    addSlots(g, fragmentTextures, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT);
    addSlots(g, fragmentSamplers, VK_DESCRIPTOR_TYPE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT);
    addSlots(g, vertexSamplers, VK_DESCRIPTOR_TYPE_SAMPLER, VK_SHADER_STAGE_VERTEX_BIT);
    std::vector<VkDescriptorSetLayoutBinding> k;
    addSlots(k, computeSlots::buffers, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT);
    addSlots(k, computeSlots::textures, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT);
    addSlots(k, computeSlots::images, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT);
    addSlots(k, computeSlots::samplers, VK_DESCRIPTOR_TYPE_SAMPLER, VK_SHADER_STAGE_COMPUTE_BIT);
    c.graphicsSetLayout = makeSetLayout(c.device, g);
    c.computeSetLayout = makeSetLayout(c.device, k);
    if (!c.graphicsSetLayout || !c.computeSetLayout) return false;

    VkPipelineLayoutCreateInfo li{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    li.setLayoutCount = 1;
    li.pSetLayouts = &c.graphicsSetLayout;
    if (vkCreatePipelineLayout(c.device, &li, nullptr, &c.graphicsLayout) != VK_SUCCESS) return false;
    // Compute shaders get 16 bytes of push constants. The range is added to `li` after the
    // graphics layout was made from it, so that one has none.
    VkPushConstantRange grid{VK_SHADER_STAGE_COMPUTE_BIT, 0, 16};
    li.pSetLayouts = &c.computeSetLayout;
    li.pushConstantRangeCount = 1;
    li.pPushConstantRanges = &grid;
    return vkCreatePipelineLayout(c.device, &li, nullptr, &c.computeLayout) == VK_SUCCESS;
}

// Makes the context's zeroed buffer, its 1x1 transparent image and its linear, edge-clamped
// sampler. It clears the image through Context::immediate, so the queue, command buffer and fence
// must be ready by then.
bool makeStandIns(Context& c) {
    c.emptyBuffer = c.makeBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    if (!c.emptyBuffer) return false;
    std::memset(c.emptyBuffer->mapped, 0, 256);

    auto image = std::make_unique<ImageObject>();
    image->context = &c;
    image->format = VK_FORMAT_R8G8B8A8_UNORM;
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = image->format;
    ii.extent = {1, 1, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (vkCreateImage(c.device, &ii, nullptr, &image->image) != VK_SUCCESS) return false;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(c.device, image->image, &req);
    auto type = c.memoryType(req.memoryTypeBits, 0);
    if (!type) return false;
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *type;
    if (vkAllocateMemory(c.device, &ai, nullptr, &image->memory) != VK_SUCCESS) return false;
    vkBindImageMemory(c.device, image->image, image->memory, 0);
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = image->image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = image->format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(c.device, &vi, nullptr, &image->allLevels) != VK_SUCCESS) return false;
    image->storage = true;
    // Copied out because `image` is moved into the context before the clear is recorded, and the
    // lambda needs the handle after that.
    VkImage handle = image->image;
    c.emptyImage = std::move(image);
    bool cleared = c.immediate(0, [&](VkCommandBuffer cb, BufferObject&) { clearNew(cb, handle); });
    if (!cleared) return false;

    auto sampler = std::make_unique<SamplerObject>();
    sampler->context = &c;
    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Puts no upper limit on the mip level, so the sampler can reach the smallest level of
    // whatever texture it is used with.
    si.maxLod = VK_LOD_CLAMP_NONE;
    if (vkCreateSampler(c.device, &si, nullptr, &sampler->sampler) != VK_SUCCESS) return false;
    c.defaultSampler = std::move(sampler);
    return true;
}

const Logger& pipelineCacheLog() {
    static const Logger log("dev.tolvin", "gpu");
    return log;
}

// Starts the pipeline cache from the file when it fits this device, else empty. A missing file is
// the normal first run and is not logged. Failure here is not fatal: Vulkan creates pipelines
// without a cache object too.
void openPipelineCache(Context& c, const std::optional<std::filesystem::path>& folder) {
    std::vector<std::uint8_t> data;
    bool refused = false;
    if (folder) {
        c.pipelineCacheFile = *folder / "pipelines.bin";
        std::string why;
        if (auto read = pipeline_cache::read(*c.pipelineCacheFile, cacheIdentity(c.properties), &why)) {
            data = std::move(*read);
            // Remembers what the file holds, so savePipelineCache does not write the same data
            // again.
            c.pipelineCacheWritten = std::pair{
                data.size(), std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))};
        } else if (why != "no file") {
            pipelineCacheLog().notice("the pipeline cache file was ignored (", why, "); it is written anew");
            refused = true;
        }
    }
    VkPipelineCacheCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    ci.initialDataSize = data.size();
    ci.pInitialData = data.empty() ? nullptr : data.data();
    // Checked above; a driver that still refuses it starts empty.
    if (vkCreatePipelineCache(c.device, &ci, nullptr, &c.pipelineCache) != VK_SUCCESS) {
        ci.initialDataSize = 0;
        ci.pInitialData = nullptr;
        // The driver did not take the file's data, so the remembered size and hash must not keep
        // the next save from writing.
        c.pipelineCacheWritten.reset();
        refused = true;
        if (vkCreatePipelineCache(c.device, &ci, nullptr, &c.pipelineCache) != VK_SUCCESS) c.pipelineCache = VK_NULL_HANDLE;
    }
    // Replaces the rejected file at once, so the next start does not stumble over it again.
    if (refused && c.pipelineCache) c.savePipelineCache();
}

std::shared_ptr<Context> create() {
    // The environment the driver reads was set at start-up (prepareEnvironment): never here, on
    // whichever thread makes the device while others may read it.
    auto folder = cacheFolder();
    (void)Context::filesBeforeDriver();  // taken before the driver's libraries come
    // Any early return below drops this pointer, and the destructor frees just what had been made
    // by then.
    auto c = std::make_shared<Context>();
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = ProcessIdentity::current().name.c_str();
    app.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    // Surfaces on X11 windows, where the loader has them; drawing works without.
    std::vector<const char*> instanceExtensions;
    {
        std::uint32_t count = 0;
        vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
        std::vector<VkExtensionProperties> list(count);
        vkEnumerateInstanceExtensionProperties(nullptr, &count, list.data());
        auto has = [&](const char* name) {
            return std::any_of(list.begin(), list.end(),
                               [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
        };
        // The xcb extension depends on the general surface one, so they are enabled together or
        // not at all.
        if (has(VK_KHR_SURFACE_EXTENSION_NAME) && has("VK_KHR_xcb_surface")) {
            instanceExtensions = {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xcb_surface"};
            c->hasXcbSurface = true;
        }
    }
    ici.enabledExtensionCount = std::uint32_t(instanceExtensions.size());
    ici.ppEnabledExtensionNames = instanceExtensions.data();
    if (vkCreateInstance(&ici, nullptr, &c->instance) != VK_SUCCESS) return nullptr;

    std::uint32_t n = 0;
    vkEnumeratePhysicalDevices(c->instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    vkEnumeratePhysicalDevices(c->instance, &n, devices.data());
    // Larger than any rank, so the first suitable device is taken, and later ones replace it when
    // they rank strictly better: a CPU driver (4) gives way to an integrated GPU (1), while of two
    // equals the first stays.
    int best = 1 << 20;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        // The steps further down depend on these tests: queueFamily is dereferenced without a
        // check, and the three extensions are enabled unconditionally.
        if (p.apiVersion < VK_API_VERSION_1_2 || !queueFamily(d)) continue;
        if (!hasExtension(d, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME) ||
            !hasExtension(d, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME) ||
            !hasExtension(d, VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME))
            continue;
        if (rank(p.deviceType) < best) {
            best = rank(p.deviceType);
            c->physical = d;
            c->properties = p;
        }
    }
    if (!c->physical) return nullptr;
    c->name = c->properties.deviceName;
    c->family = *queueFamily(c->physical);
    vkGetPhysicalDeviceMemoryProperties(c->physical, &c->memory);

    VkPhysicalDeviceRobustness2FeaturesEXT robust2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceFeatures2 available{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    const bool hasRobust2 = hasExtension(c->physical, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
    // The structure may be chained in just when the extension exists; otherwise it stays zeroed
    // and the feature counts as absent.
    if (hasRobust2) available.pNext = &robust2;
    vkGetPhysicalDeviceFeatures2(c->physical, &available);

    std::vector<const char*> extensions = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME,
                                           VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME,
                                           VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME};
    // Reads past a short binding give zeros, not another record's bytes.
    VkPhysicalDeviceRobustness2FeaturesEXT wantRobust2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    // Asks for this one feature, and just if the device reported it, because vkCreateDevice fails
    // on an unsupported feature.
    wantRobust2.robustBufferAccess2 = robust2.robustBufferAccess2;
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamicState{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
    dynamicState.extendedDynamicState = VK_TRUE;
    VkPhysicalDeviceDynamicRenderingFeaturesKHR dynamicRendering{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR};
    dynamicRendering.dynamicRendering = VK_TRUE;
    dynamicRendering.pNext = &dynamicState;
    if (c->hasXcbSurface && hasExtension(c->physical, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        c->hasSwapchain = true;
    }
    if (hasRobust2 && robust2.robustBufferAccess2) {
        extensions.push_back(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
        // Completes the chain features, dynamicRendering, dynamicState, wantRobust2. They are
        // linked by address, so all must live until vkCreateDevice returns.
        dynamicState.pNext = &wantRobust2;
    }
    if (hasExtension(c->physical, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME)) {
        VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT};
        VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties2.pNext = &host;
        vkGetPhysicalDeviceProperties2(c->physical, &properties2);
        if (host.minImportedHostPointerAlignment > 0) {
            extensions.push_back(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
            // A value above 0 also serves as the sign, further down, that the extension was
            // enabled.
            c->hostImportAlignment = host.minImportedHostPointerAlignment;
        }
    }
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &dynamicRendering;
    // Vulkan demands this feature whenever robustBufferAccess2 is on. Like the next one, it is
    // copied from what the device offers, so it is not requested where missing.
    features.features.robustBufferAccess = available.features.robustBufferAccess;
    features.features.shaderStorageImageWriteWithoutFormat = available.features.shaderStorageImageWriteWithoutFormat;
    features.features.samplerAnisotropy = VK_FALSE;

    float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = c->family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    di.pNext = &features;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = std::uint32_t(extensions.size());
    di.ppEnabledExtensionNames = extensions.data();
    if (vkCreateDevice(c->physical, &di, nullptr, &c->device) != VK_SUCCESS) return nullptr;
    vkGetDeviceQueue(c->device, c->family, 0, &c->queue);

    // Extension commands are looked up on the device, as the loader library need not export them.
    // The context cannot draw without these four, so a missing one ends creation.
    c->pushDescriptorSet =
        reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(c->device, "vkCmdPushDescriptorSetKHR"));
    c->beginRendering =
        reinterpret_cast<PFN_vkCmdBeginRenderingKHR>(vkGetDeviceProcAddr(c->device, "vkCmdBeginRenderingKHR"));
    c->endRendering = reinterpret_cast<PFN_vkCmdEndRenderingKHR>(vkGetDeviceProcAddr(c->device, "vkCmdEndRenderingKHR"));
    c->setPrimitiveTopology = reinterpret_cast<PFN_vkCmdSetPrimitiveTopologyEXT>(
        vkGetDeviceProcAddr(c->device, "vkCmdSetPrimitiveTopologyEXT"));
    if (!c->pushDescriptorSet || !c->beginRendering || !c->endRendering || !c->setPrimitiveTopology) return nullptr;
    if (c->hostImportAlignment > 0) {
        c->hostPointerProperties = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
            vkGetDeviceProcAddr(c->device, "vkGetMemoryHostPointerPropertiesEXT"));
        c->hasHostImport = c->hostPointerProperties != nullptr;
    }

    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Without this flag a single command buffer could not be reset, which Context::immediate does
    // on each call.
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = c->family;
    if (vkCreateCommandPool(c->device, &pi, nullptr, &c->immediatePool) != VK_SUCCESS) return nullptr;
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = c->immediatePool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(c->device, &cai, &c->immediateCommands) != VK_SUCCESS) return nullptr;
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateFence(c->device, &fi, nullptr, &c->immediateFence) != VK_SUCCESS) return nullptr;

    // These need the queue, command buffer and fence from above. The pipeline cache comes last and
    // cannot make creation fail.
    if (!makeLayouts(*c) || !makeStandIns(*c)) return nullptr;
    openPipelineCache(*c, folder);
    return c;
}

}  // namespace

// Must run at start-up, before other threads read the environment and before the first context is
// made. Repeated calls do nothing. setenv is told not to overwrite, so values already present win.
void prepareEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto skipped = driversToSkip([](const char* name) { return std::getenv(name); },
                                         [](const char* path) {
                                             std::error_code ec;
                                             return std::filesystem::exists(path, ec);
                                         }))
            setenv("VK_LOADER_DRIVERS_DISABLE", skipped->c_str(), 0);
        // Mesa reads its disk cache folder when the device is made; the user's own choice stays.
        if (std::getenv("MESA_SHADER_CACHE_DIR") == nullptr)
            if (auto folder = cacheFolder()) setenv("MESA_SHADER_CACHE_DIR", (*folder / "mesa").c_str(), 0);
    });
}

namespace {
// The process's context. Kept for the process unless released when unused, then held only by
// what uses it (devices, resources, queues), so the driver's threads and memory go with the
// last user (or `keptFor` seconds after it, unless a user comes back by then) and come back at
// the next call. A failure is not retried (no driver stays no driver).
//
// Users hold the context through a lease (an aliasing pointer): the lease ends with the last
// user, and hands the context to `lingering`, which a one-shot timer lets go.
struct SharedContext {
    std::mutex mutex;
    // Holds a lease of its own while contexts are kept for the process, so the last user never
    // goes. Empty when they are released once unused.
    std::shared_ptr<Context> kept;
    // Watches the lease, not the context: it expires when the last user goes, even if the context
    // lives on in `lingering`.
    std::weak_ptr<Context> current;
    // The context itself without a lease, waiting for a new user or the timer.
    std::shared_ptr<Context> lingering;
    std::shared_ptr<platform::QueueTimer> lingerTimer;
    std::uint64_t leases = 0;  // which lease the timer belongs to
    double keptFor = 0;
    bool failed = false;
    bool releasedWhenUnused = false;
    // Contexts made and not yet ended. The last user's thread ends one (the driver's teardown takes
    // a while), so it counts as loaded until that is over; `settled` wakes whoever waits for it.
    std::size_t made = 0;
    std::condition_variable settled;
    bool exitStepAdded = false;
};
SharedContext& sharedContext() {
    static auto* s = new SharedContext();  // never destroyed: no driver teardown at exit
    return *s;
}

// Whether every context that exists is held (in use, or lingering), under the lock: none is
// being torn down on another thread.
bool noneEnding(const SharedContext& s) {
    // With one context in use and another being torn down, 2 <= 1 + 0 is false and waiters go on
    // waiting. Between the last user's going and the hand-over to `lingering`, a context counts as
    // ending too.
    return s.made <= std::size_t(!s.current.expired()) + std::size_t(s.lingering != nullptr);
}

// The context as made, owned so that its end is counted once the teardown is over.
std::shared_ptr<Context> counted(std::shared_ptr<Context> made) {
    Context* raw = made.get();
    // The deleter owns the real pointer. Resetting it runs the whole teardown first, without the
    // lock, and the count falls after that, so isAlive and awaitTeardowns see the context until it
    // is really gone.
    return std::shared_ptr<Context>(raw, [owner = std::move(made)](Context*) mutable {
        owner.reset();
        auto& s = sharedContext();
        {
            std::lock_guard lock(s.mutex);
            --s.made;
        }
        s.settled.notify_all();
    });
}

// A teardown still running on another thread when the process exits would go on inside the
// driver's and the loader's libraries while their exit handlers and destructors run: the exit
// waits for it. Added once the first context is made, so it runs before the handlers the driver
// added while it loaded (handlers run in the reverse order of their adding).
void addExitStep(SharedContext& s) {
    // The caller must hold the mutex, which guards this flag. A context in use or lingering does
    // not hold up the exit, as noneEnding counts it as held.
    if (s.exitStepAdded) return;
    s.exitStepAdded = true;
    std::atexit([] { (void)Context::awaitTeardowns(std::chrono::seconds(5)); });
}
platform::SerialQueue& releaseQueue() {
    static auto* q = new platform::SerialQueue("GPU release");
    return *q;
}

void lastUserWent(std::shared_ptr<Context> context, std::uint64_t lease);

// Shared by all users of a context through aliasing pointers; its destructor runs when the last of
// them lets go and passes the context on.
struct Lease {
    std::shared_ptr<Context> context;
    std::uint64_t number = 0;
    ~Lease() { lastUserWent(std::move(context), number); }
};

// Parks the context or lets it end. `current` has expired by the time this runs, so another thread
// may already have made a new context under a higher lease number; then this one is not parked,
// and ends when the function returns.
void lastUserWent(std::shared_ptr<Context> context, std::uint64_t lease) {
    auto& s = sharedContext();
    std::shared_ptr<platform::QueueTimer> cancelled;
    std::shared_ptr<Context> before;
    {
        std::lock_guard lock(s.mutex);
        // Kept for the process, or a newer lease already took it back: nothing to wait for.
        if (s.releasedWhenUnused && s.keptFor > 0 && lease == s.leases) {
            before = std::exchange(s.lingering, std::move(context));  // ended outside the lock
            cancelled = std::move(s.lingerTimer);
            s.lingerTimer = releaseQueue().addTimer(s.keptFor, 0, 1.0, [lease] {
                auto& shared = sharedContext();
                std::shared_ptr<Context> ended;
                {
                    std::lock_guard guard(shared.mutex);
                    // Guards against a timer that fires just as the context is taken back: if
                    // lease 1 set it and lease 2 now holds the context, 1 != 2 and the callback
                    // leaves everything alone.
                    if (lease != shared.leases) return;
                    ended = std::move(shared.lingering);
                }
                // Ended outside the lock: the driver's teardown takes a while.
            });
        }
    }
    s.settled.notify_all();  // held again, as lingering
    // Done without the mutex, which the timer's callback takes itself.
    if (cancelled) cancelled->cancel();
    // `context`, unless kept above, ends here, outside the lock.
}
}  // namespace

namespace {
// The context in use, or the lingering one taken back, or (`make`) a new one.
std::shared_ptr<Context> leased(bool make) {
    auto& s = sharedContext();
    std::shared_ptr<platform::QueueTimer> cancelled;
    std::shared_ptr<Context> out;
    {
        std::lock_guard lock(s.mutex);
        if (s.failed) return nullptr;
        // A running lease is shared as it is, with no new number, so the timer logic sees one
        // lease however many users there are.
        if (auto c = s.current.lock()) return c;
        if (!make && !s.lingering) return nullptr;
        auto real = std::move(s.lingering);
        cancelled = std::move(s.lingerTimer);
        if (!real) {
            // Runs under the mutex, so callers that arrive meanwhile wait and then share this
            // context instead of making a second one.
            real = create();
            if (!real) {
                s.failed = true;
                return nullptr;
            }
            ++s.made;
            real = counted(std::move(real));
            addExitStep(s);
        }
        auto lease = std::make_shared<Lease>();
        // The new number makes a timer set for an earlier lease do nothing if it still fires.
        lease->number = ++s.leases;
        Context* raw = real.get();
        lease->context = std::move(real);
        // Points at the context but owns the lease, so copies of it keep the lease alive and the
        // last one to go runs ~Lease.
        out = std::shared_ptr<Context>(lease, raw);
        s.current = out;
        if (!s.releasedWhenUnused) s.kept = out;
    }
    if (cancelled) cancelled->cancel();
    return out;
}
}  // namespace

std::shared_ptr<Context> Context::shared() { return leased(true); }

std::shared_ptr<Context> Context::sharedIfAlive() { return leased(false); }

void Context::setReleasedWhenUnused(bool on, double keptFor) {
    auto& s = sharedContext();
    // Declared outside the locked block so that they end after the unlock. Dropping the last lease
    // calls lastUserWent, which takes the same mutex and would otherwise block for ever.
    std::shared_ptr<Context> dropped, lingering;
    std::shared_ptr<platform::QueueTimer> cancelled;
    {
        std::lock_guard lock(s.mutex);
        s.releasedWhenUnused = on;
        // Zero, negative, infinite and NaN times all become 0, which means the context ends with
        // its last user.
        s.keptFor = on && keptFor > 0 && std::isfinite(keptFor) ? keptFor : 0;
        if (on) dropped = std::move(s.kept);  // ended outside the lock
        else s.kept = s.current.lock();
        // A lingering context is ended now if lingering is no longer wanted. With a new time above
        // 0, a timer already running keeps the time it was set with.
        if (!on || s.keptFor == 0) {
            lingering = std::move(s.lingering);
            cancelled = std::move(s.lingerTimer);
        }
    }
    if (cancelled) cancelled->cancel();
}

bool Context::isAlive() {
    auto& s = sharedContext();
    std::lock_guard lock(s.mutex);
    // A context still being torn down counts as alive, since the count falls after its teardown.
    return s.made > 0;
}

// Waits until no context is being torn down, at most `limit`, and returns false if one still is by
// then. Contexts in use or lingering are not waited for.
bool Context::awaitTeardowns(std::chrono::steady_clock::duration limit) {
    auto& s = sharedContext();
    std::unique_lock lock(s.mutex);
    return s.settled.wait_for(lock, limit, [&] { return noneEnding(s); });
}

bool Context::isLingering() {
    auto& s = sharedContext();
    std::lock_guard lock(s.mutex);
    return s.lingering != nullptr;
}

}  // namespace platform::gpu::detail
