/*
 * Creates GPU objects on top of a Vulkan context and moves texel data in and out of textures.
 * Buffers, textures, samplers and libraries each take their own reference to the device's context.
 * Shader code goes from words to a library, then to a function looked up by name, whose module is
 * settled when a pipeline first asks for it. Texture transfers and the first clear of a new
 * texture run through the context's immediate(), which supplies a command buffer and a staging
 * buffer. Driver failures come back as null or false, with a reason text for libraries and
 * pipelines.
 */
#include "platform/gpu/Device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/gpu/Commands.h"
#include "platform/gpu/Faults.h"
#include "platform/gpu/ModuleSubset.h"
#include "platform/gpu/PassRecorder.h"
#include "platform/gpu/Vulkan.h"
#include "platform/gpu/Internal.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/DispatchQueue.h"

namespace platform::gpu {

namespace {
// Shared by the devices of the process, so textures from different devices get different ids too.
// Counting starts at 1, and the atomic increment lets textures be made on several threads at once.
std::atomic<std::uint64_t> gNextTextureID{1};

const Logger& gpuLog() {
    static const Logger log("dev.tolvin", "gpu");
    return log;
}

// Relies on bytesPerPixel giving 0 for a format that has no texel size here.
bool validFormat(PixelFormat f) { return bytesPerPixel(f) != 0; }

// Callers may pass null when they do not want the reason, so failure paths can call this without
// checking first.
void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Empty regions are refused, and so is a depth other than one slice at z 0. The size is compared
// with what is left after the origin, because origin + size could overflow 32 bits. With w = 100
// and x = 90, a width of 10 passes and 11 fails.
bool regionInside(const Region& r, std::int32_t w, std::int32_t h) {
    return r.origin.x >= 0 && r.origin.y >= 0 && r.size.width > 0 && r.size.height > 0 && r.origin.z == 0 &&
           r.size.depth == 1 && r.size.width <= w - r.origin.x && r.size.height <= h - r.origin.y;
}

// Leaves bufferRowLength and bufferImageHeight at 0, which Vulkan reads as rows packed without
// gaps. Callers with a stride of their own must therefore copy row by row. The aspect is colour,
// so the transfer methods turn depth textures away before they get here.
VkBufferImageCopy copyRegion(const Region& region, std::int32_t level, VkDeviceSize offset) {
    VkBufferImageCopy c{};
    c.bufferOffset = offset;
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, std::uint32_t(level), 0, 1};
    c.imageOffset = {region.origin.x, region.origin.y, 0};
    c.imageExtent = {std::uint32_t(region.size.width), std::uint32_t(region.size.height), 1};
    return c;
}
}  // namespace

// ---- textures ------------------------------------------------------------------------------

TextureDescriptor TextureDescriptor::texture2D(PixelFormat format, std::int32_t width, std::int32_t height,
                                               bool mipmapped) {
    TextureDescriptor d;
    d.pixelFormat = format;
    d.width = width;
    d.height = height;
    d.mipmapLevelCount = mipmapped ? fullMipCount(width, height) : 1;
    return d;
}

// Counts how often the longer side can be halved, plus level 0. For 300 x 200 the side goes 300,
// 150, 75, 37, 18, 9, 4, 2, 1, which gives 9 levels. A side of 1 or less gives 1, so this does not
// validate sizes.
std::int32_t TextureDescriptor::fullMipCount(std::int32_t width, std::int32_t height) {
    std::int32_t side = std::max(width, height);
    std::int32_t n = 1;
    while (side > 1) {
        side >>= 1;
        ++n;
    }
    return n;
}

// Uploads one rectangle through the staging buffer. `bytesPerRow` is the caller's stride and may
// exceed the row's texels, but a shorter one is refused. Nothing is recorded when the level,
// region, pointer or stride fails its check.
bool Texture::replaceRegion(const Region& region, std::int32_t level, const void* bytes, std::size_t bytesPerRow) {
    if (level < 0 || level >= levels_ || bytes == nullptr || isDepth(format_)) return false;
    if (!regionInside(region, levelWidth(level), levelHeight(level))) return false;
    const std::size_t rowBytes = bytesPerPixel(format_) * std::size_t(region.size.width);
    if (bytesPerRow < rowBytes) return false;
    const std::size_t total = rowBytes * std::size_t(region.size.height);
    return context_->immediate(total, [&](VkCommandBuffer cb, detail::BufferObject& staging) {
        auto* dst = static_cast<std::uint8_t*>(staging.mapped);
        auto* src = static_cast<const std::uint8_t*>(bytes);
        // Drops the caller's padding to get the packed rows copyRegion describes. At 4 bytes per
        // texel, a region 3 wide with a stride of 16 has 12-byte rows: row 2 is read from byte 32
        // and written at byte 24.
        for (std::int32_t y = 0; y < region.size.height; ++y)
            std::memcpy(dst + std::size_t(y) * rowBytes, src + std::size_t(y) * bytesPerRow, rowBytes);
        VkBufferImageCopy c = copyRegion(region, level, 0);
        // Textures stay in the general layout from their first clear onwards (see clearNew), so
        // transfers name that layout and need no transition before or after.
        vkCmdCopyBufferToImage(cb, staging.buffer, object_->image, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
    });
}

// Passes the level's full rectangle to readRegion, which also turns down depth textures. The level
// is checked here as well because levelWidth and levelHeight are asked for before readRegion can
// check it.
bool Texture::readLevel(std::int32_t level,
                        const std::function<void(const std::uint8_t*, std::size_t)>& read) const {
    if (level < 0 || level >= levels_) return false;
    return readRegion(Region::make2D(0, 0, levelWidth(level), levelHeight(level)), level, read);
}

// Hands `read` a pointer into the staging memory together with the packed row size, which saves a
// copy compared with getBytes. The pointer is good only during the call: once immediate() lets go
// of the staging buffer, another transfer may overwrite it.
bool Texture::readRegion(const Region& region, std::int32_t level,
                         const std::function<void(const std::uint8_t*, std::size_t)>& read) const {
    if (level < 0 || level >= levels_ || isDepth(format_)) return false;
    if (!regionInside(region, levelWidth(level), levelHeight(level))) return false;
    const Region whole = region;
    const std::size_t rowBytes = bytesPerPixel(format_) * std::size_t(whole.size.width);
    // The staging buffer stays locked by immediate() until `read` is done with it.
    bool copied = false;
    bool ok = context_->immediate(rowBytes * std::size_t(whole.size.height),
                                  [&](VkCommandBuffer cb, detail::BufferObject& staging) {
                                      VkBufferImageCopy c = copyRegion(whole, level, 0);
                                      vkCmdCopyImageToBuffer(cb, object_->image, VK_IMAGE_LAYOUT_GENERAL,
                                                             staging.buffer, 1, &c);
                                      copied = true;
                                  },
                                  [&](detail::BufferObject& staging) {
                                      // Without the flag, `read` could be given staging bytes left
                                      // by an earlier transfer if the copy had not been recorded.
                                      if (copied) read(static_cast<const std::uint8_t*>(staging.mapped), rowBytes);
                                  });
    return ok && copied;
}

// Reads many rectangles of one level with a submission per batch instead of one per rectangle. The
// callback gets the region's index in `regions`, its first row and its packed row size. An empty
// list succeeds without touching the device.
bool Texture::readRegions(std::span<const Region> regions, std::int32_t level,
                          const std::function<void(std::size_t, const std::uint8_t*, std::size_t)>& read) const {
    if (level < 0 || level >= levels_ || isDepth(format_)) return false;
    // The whole list is checked before the first batch, so one bad region means no callback runs.
    for (const Region& r : regions)
        if (!regionInside(r, levelWidth(level), levelHeight(level))) return false;
    const std::size_t bpp = bytesPerPixel(format_);
    // Each region's rows packed, each starting 16 bytes aligned.
    const auto bytes = [bpp](const Region& r) {
        // Vulkan wants each copy's buffer offset to be a multiple of the texel size, and 16
        // satisfies that for texels of 1, 2, 4, 8 or 16 bytes. A 3 x 3 region at 4 bytes per texel
        // takes 36 bytes and is given (36 + 15) / 16 * 16 = 48.
        return (bpp * std::size_t(r.size.width) * std::size_t(r.size.height) + 15) / 16 * 16;
    };
    // The fixed-size `copies` array holds at most regionsAtOnce entries, so longer lists are
    // split. If the limit were 8, 20 regions would go as 8, 8 and 4.
    for (std::size_t first = 0; first < regions.size(); first += regionsAtOnce) {
        const std::span<const Region> some = regions.subspan(first, std::min(regionsAtOnce, regions.size() - first));
        std::size_t total = 0;
        for (const Region& r : some) total += bytes(r);
        bool copied = false;
        const auto record = [&](VkCommandBuffer cb, detail::BufferObject& staging) {
            std::array<VkBufferImageCopy, regionsAtOnce> copies;
            VkDeviceSize at = 0;
            for (std::size_t i = 0; i < some.size(); ++i) {
                copies[i] = copyRegion(some[i], level, at);
                at += bytes(some[i]);
            }
            vkCmdCopyImageToBuffer(cb, object_->image, VK_IMAGE_LAYOUT_GENERAL, staging.buffer,
                                   std::uint32_t(some.size()), copies.data());
            copied = true;
        };
        const auto after = [&](detail::BufferObject& staging) {
            if (!copied) return;
            const auto* base = static_cast<const std::uint8_t*>(staging.mapped);
            // Must advance exactly as `at` did while recording. Both loops use bytes(), padding
            // included, or later regions would be read from the wrong place.
            std::size_t at = 0;
            for (std::size_t i = 0; i < some.size(); ++i) {
                // `first + i` turns the position within the batch back into the index in the
                // caller's list. The row size leaves out the padding, which lies only after a
                // region's last row.
                read(first + i, base + at, bpp * std::size_t(some[i].size.width));
                at += bytes(some[i]);
            }
        };
        // Held by reference: a frame's read allocates nothing.
        const bool ok = context_->immediate(std::max<std::size_t>(total, 16), std::cref(record), std::cref(after));
        // Stops at the first batch that fails. Callbacks of earlier batches have already run by
        // then, so a caller that gets false may hold part of the data.
        if (!ok || !copied) return false;
    }
    return true;
}

// The reverse of replaceRegion: packed rows are spread out to the caller's stride. Padding bytes
// between the rows of `out` are left as they were, and `out` must have room for (height - 1) *
// bytesPerRow plus one packed row.
bool Texture::getBytes(void* out, std::size_t bytesPerRow, const Region& region, std::int32_t level) const {
    if (level < 0 || level >= levels_ || out == nullptr || isDepth(format_)) return false;
    if (!regionInside(region, levelWidth(level), levelHeight(level))) return false;
    const std::size_t bpp = bytesPerPixel(format_);
    const std::size_t rowBytes = bpp * std::size_t(region.size.width);
    if (bytesPerRow < rowBytes) return false;
    return context_->immediate(
        rowBytes * std::size_t(region.size.height),
        [&](VkCommandBuffer cb, detail::BufferObject& staging) {
            VkBufferImageCopy c = copyRegion(region, level, 0);
            vkCmdCopyImageToBuffer(cb, object_->image, VK_IMAGE_LAYOUT_GENERAL, staging.buffer, 1, &c);
        },
        [&](detail::BufferObject& staging) {
            auto* src = static_cast<const std::uint8_t*>(staging.mapped);
            auto* dst = static_cast<std::uint8_t*>(out);
            for (std::int32_t y = 0; y < region.size.height; ++y)
                std::memcpy(dst + std::size_t(y) * bytesPerRow, src + std::size_t(y) * rowBytes, rowBytes);
        });
}

// Returns the level as packed rows. A failed read leaves the vector empty, which is how callers
// can tell, since a level that was read has at least one texel.
std::vector<std::uint8_t> Texture::readLevel(std::int32_t level) const {
    std::vector<std::uint8_t> bytes;
    readLevel(level, [&](const std::uint8_t* rows, std::size_t bytesPerRow) {
        bytes.assign(rows, rows + bytesPerRow * std::size_t(levelHeight(level)));
    });
    return bytes;
}

// Meant for single probes, as each call is a device round trip of its own. A bad position, a depth
// texture or a failed read gives four zeros, which cannot be told from a texel that holds zeros.
shader::float4 Texture::readPixel(std::int32_t x, std::int32_t y, std::int32_t level) const {
    std::uint8_t texel[16] = {};
    if (!getBytes(texel, sizeof texel, Region::make2D(x, y, 1, 1), level)) return {0, 0, 0, 0};
    return shader::loadTexel(format_, texel);
}

// ---- libraries -----------------------------------------------------------------------------

Library::Library() = default;
Library::~Library() = default;

// Picks the shader module a function's pipelines are built from: a cut-down module holding that
// function's share when there is an index and the cut works, the whole library otherwise. The lock
// is held while the module is made, so two threads asking for the same name do not build it twice.
std::shared_ptr<const detail::ModuleObject> Library::moduleFor(const std::string& name) const {
    std::lock_guard lock(sharesMutex_);
    if (auto kept = shares_.find(name); kept != shares_.end()) return kept->second;
    std::shared_ptr<const detail::ModuleObject> made = module_;
    if (auto words = index_ ? index_->subset(name) : std::nullopt) {
        auto module = std::make_shared<detail::ModuleObject>();
        module->context = context_.get();
        VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        ci.codeSize = words->size() * 4;
        ci.pCode = words->data();
        if (vkCreateShaderModule(context_->device, &ci, nullptr, &module->module) == VK_SUCCESS)
            made = std::move(module);  // otherwise the whole library serves
    }
    // The fallback to the whole library is remembered too, so a cut that failed once is not tried
    // again for that name.
    shares_.emplace(name, made);
    return made;
}

const detail::ModuleObject& Function::module() const {
    // Deferred until a pipeline needs it, so looking up a function costs no driver work. call_once
    // lets several threads build pipelines from one Function at the same time; later calls return
    // the module already chosen.
    std::call_once(moduleMade_, [this] { module_ = library_->moduleFor(name_); });
    return *module_;
}

// Null for an unknown name, and also while the fault settings report that function missing. Each
// successful call makes a new Function object, but those with the same name end up sharing one
// module through moduleFor.
std::shared_ptr<Function> Library::makeFunction(const std::string& name) const {
    if (fault::functionMissing(name)) return nullptr;
    for (const Entry& e : entries_) {
        if (e.name == name) {
            auto f = std::shared_ptr<Function>(new Function());
            f->name_ = name;
            f->kind_ = e.kind;
            f->localSize_ = e.localSize;
            // Keeps the library, and with it the table of modules, alive for as long as the
            // function is. shared_from_this needs the library to be owned by a shared_ptr, as
            // makeLibrary arranges.
            f->library_ = shared_from_this();
            return f;
        }
    }
    return nullptr;
}

std::vector<std::string> Library::functionNames() const {
    std::vector<std::string> names;
    for (const Entry& e : entries_) names.push_back(e.name);
    return names;
}

// ---- device --------------------------------------------------------------------------------

Device::Device(const DeviceOptions& options, std::shared_ptr<detail::Context> context)
    : options_(options), context_(std::move(context)) {}

Device::~Device() = default;

// Does not look at the injected "no device" fault; systemDefault and make test it before they call
// this. Null when there is no context to be had.
std::shared_ptr<Device> Device::create(const DeviceOptions& options) {
    auto context = detail::Context::shared();
    if (!context) return nullptr;
    return std::shared_ptr<Device>(new Device(options, std::move(context)));
}

namespace {
// State behind systemDefault. `current` finds the device while somebody holds it, and `kept` is
// the extra reference that keeps it alive between users. `kept` stays empty while
// releasedWhenUnused is on. `mutex` guards the other members.
struct SystemDevice {
    std::mutex mutex;
    std::shared_ptr<Device> kept;
    std::weak_ptr<Device> current;
    bool releasedWhenUnused = false;
};
SystemDevice& systemDevice() {
    static auto* s = new SystemDevice();  // never destroyed: no driver teardown at exit
    return *s;
}
}  // namespace

std::shared_ptr<Device> Device::systemDefault() {
    if (fault::noDevice()) return nullptr;
    auto& s = systemDevice();
    // Held while the device is created, so callers arriving together wait and get the same device
    // instead of making one each.
    std::lock_guard lock(s.mutex);
    if (auto d = s.current.lock()) return d;
    auto d = create(DeviceOptions{});
    // When creation failed this stores an expired reference, so the next call tries again.
    s.current = d;
    if (!s.releasedWhenUnused) s.kept = d;
    return d;
}

void Device::setReleasedWhenUnused(bool on, double keptFor) {
    auto& s = systemDevice();
    // Declared outside the locked block so that the last reference, if this is it, goes at the end
    // of the function. The device is then destroyed without the mutex held and after the context
    // has been told the new setting.
    std::shared_ptr<Device> dropped;
    {
        std::lock_guard lock(s.mutex);
        s.releasedWhenUnused = on;
        if (on) dropped = std::move(s.kept);
        else s.kept = s.current.lock();
    }
    detail::Context::setReleasedWhenUnused(on, keptFor);
}

void Device::prepareEnvironment() { detail::prepareEnvironment(); }

void detail::waitUntilIdle() { Device::waitUntilIdle(); }

bool Device::isDriverLoaded() { return detail::Context::isAlive(); }
bool Device::isDriverKeptUnused() { return detail::Context::isLingering(); }

void Device::waitUntilIdle() {
    // A device let go on another thread may still be tearing the driver down.
    (void)detail::Context::awaitTeardowns(std::chrono::seconds(5));
    // Asks only for a context that already exists, so waiting for idle does not load the driver.
    auto context = detail::Context::sharedIfAlive();
    if (!context || !context->device) return;
    // Vulkan requires that no other thread uses the device's queues during vkDeviceWaitIdle, so
    // submissions sharing this mutex are held off until the wait ends.
    std::lock_guard lock(context->queueMutex);
    vkDeviceWaitIdle(context->device);
}

// Makes a separate Device object on each call, unlike systemDefault, which hands out the same one
// while it lives.
std::shared_ptr<Device> Device::make(const DeviceOptions& options) {
    if (fault::noDevice()) return nullptr;
    return create(options);
}

const std::string& Device::name() const { return context_->name; }

PipelineCacheIdentity Device::pipelineCacheIdentity() const { return detail::cacheIdentity(context_->properties); }

namespace {
// Numbers from the SPIR-V format. An instruction's first word holds its length in words in the
// upper half and its opcode in the lower half, so 0x00040047 is an instruction of 4 words with
// opcode 71, a decoration.
constexpr std::uint32_t spirvMagic = 0x07230203;
constexpr std::uint32_t opEntryPoint = 15;
constexpr std::uint32_t opExecutionMode = 16;
constexpr std::uint32_t opFunction = 54;
constexpr std::uint32_t modeLocalSize = 17;
constexpr std::uint32_t opDecorate = 71;
constexpr std::uint32_t decorationBuiltIn = 11;
constexpr std::uint32_t builtInWorkgroupSize = 25;

// The module without its WorkgroupSize constants. The compiler declares one for every kernel; once
// the kernels are linked into one library the driver applies one of them to all, whatever each
// kernel's own local size says. Without them each kernel keeps its own.
std::vector<std::uint32_t> withoutWorkgroupSizes(const std::vector<std::uint32_t>& words) {
    // The five header words are copied as they are. The min keeps a shorter input from being read
    // past its end.
    std::vector<std::uint32_t> out(words.begin(), words.begin() + std::ptrdiff_t(std::min<std::size_t>(5, words.size())));
    out.reserve(words.size());
    std::size_t i = 5;
    while (i < words.size()) {
        const std::uint32_t count = words[i] >> 16, op = words[i] & 0xFFFFu;
        // A length of zero would loop for ever, and one past the end would read outside the
        // vector. In either case the input is returned untouched.
        if (count == 0 || count > words.size() - i) return words;  // the driver reports it
        // Word 1 of a decoration is its target, word 2 the decoration and word 3 the built-in.
        // Only this instruction is dropped: the constant it pointed at stays in the module as an
        // ordinary constant, so ids used elsewhere remain valid.
        const bool workgroupSize = op == opDecorate && count == 4 && words[i + 2] == decorationBuiltIn &&
                                   words[i + 3] == builtInWorkgroupSize;
        if (!workgroupSize) out.insert(out.end(), words.begin() + std::ptrdiff_t(i), words.begin() + std::ptrdiff_t(i + count));
        i += count;
    }
    return out;
}

// The entry points of a SPIR-V module, or the reason it is none. Only the module's header
// section is read; the driver checks the rest when it builds a pipeline.
std::string readEntryPoints(const std::vector<std::uint32_t>& words, std::vector<Library::Entry>& out) {
    // An empty or very short file fails here, as does a module stored in the other byte order,
    // because its first word does not match.
    if (words.size() < 5 || words[0] != spirvMagic) return "the file is not a shader library";
    // Keeps the function's id beside its entry until the scan is over, because execution modes
    // refer to an entry point by id and not by name.
    struct Point {
        std::uint32_t id;
        Library::Entry entry;
    };
    std::vector<Point> points;
    std::set<std::string> seen;
    std::size_t i = 5;
    while (i < words.size()) {
        const std::uint32_t count = words[i] >> 16, op = words[i] & 0xFFFFu;
        if (count == 0 || count > words.size() - i) return "the shader library is malformed";
        // SPIR-V puts entry points and execution modes ahead of the first function body, so
        // nothing needed here can follow.
        if (op == opFunction) break;  // declarations are over
        if (op == opEntryPoint && count >= 4) {
            const std::uint32_t model = words[i + 1];
            const char* text = reinterpret_cast<const char*>(&words[i + 3]);
            const std::size_t maxBytes = std::size_t(count - 3) * 4;
            // The name starts at word 3, ends with a zero byte and is padded to whole words:
            // "blur" takes 5 bytes and so 2 words. Interface ids may follow it. The search is
            // bounded by the instruction's length, and a name without a terminator is rejected.
            const std::size_t length = strnlen(text, maxBytes);
            if (length == maxBytes) return "the shader library is malformed";
            Library::Entry e;
            e.name.assign(text, length);
            // Used when the module gives no local size, as for vertex and fragment functions.
            e.localSize = {1, 1, 1};
            if (model == 0) e.kind = FunctionKind::vertex;
            else if (model == 4) e.kind = FunctionKind::fragment;
            else if (model == 5) e.kind = FunctionKind::kernel;
            else return "the shader library has a function of an unknown kind: " + e.name;
            // Functions and their cut modules are looked up by name alone, so a second entry with
            // the same name could not be told apart.
            if (!seen.insert(e.name).second) return "the library lists the function " + e.name + " twice";
            points.push_back({words[i + 2], std::move(e)});
        } else if (op == opExecutionMode && count >= 6 && words[i + 2] == modeLocalSize) {
            // Goes through the whole list without stopping at a match, because two entry points
            // may name the same function id. Entry points come before execution modes in a module,
            // so the list is complete by now.
            for (Point& p : points) {
                if (p.id == words[i + 1]) p.entry.localSize = {words[i + 3], words[i + 4], words[i + 5]};
            }
        }
        i += count;
    }
    if (points.empty()) return "the shader library has no functions";
    // `out` is filled only after the whole scan has succeeded, in the module's own order, so a
    // failure leaves it as it was.
    for (Point& p : points) out.push_back(std::move(p.entry));
    return {};
}
}  // namespace

// Reads the entry points first, so words that are no usable module are refused with a clear reason
// before the driver sees them. On failure the half-built library is dropped and null returned.
std::shared_ptr<Library> Device::makeLibrary(const std::vector<std::uint32_t>& words, std::string* error) {
    auto lib = std::shared_ptr<Library>(new Library());
    if (std::string reason = readEntryPoints(words, lib->entries_); !reason.empty()) {
        setError(error, reason);
        return nullptr;
    }
    auto module = std::make_shared<detail::ModuleObject>();
    module->context = context_.get();
    // The driver and the index both get this stripped copy, so modules cut for single functions
    // lack the workgroup size decorations too. Local sizes were read from the original words
    // above.
    const std::vector<std::uint32_t> code = withoutWorkgroupSizes(words);
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = code.size() * 4;
    ci.pCode = code.data();
    if (VkResult r = vkCreateShaderModule(context_->device, &ci, nullptr, &module->module); r != VK_SUCCESS) {
        setError(error, "the driver refused the shader library: " + detail::resultText(r));
        return nullptr;
    }
    lib->context_ = context_;
    lib->module_ = std::move(module);
    // Read once here; each function's share is cut from it when a pipeline first needs it.
    if (options_.cutsLibraries) lib->index_ = std::make_unique<detail::ModuleIndex>(code);
    return lib;
}

// Loads the file and hands its words to the overload above. Relative paths are refused, so the
// result does not depend on the working directory.
std::shared_ptr<Library> Device::makeLibrary(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec)) {
        setError(error, "no library file at " + path.string());
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has the fail bit set without end of file, which keeps it
    // from being reported as an empty, malformed library.
    if (!in.eof() && in.fail()) {
        setError(error, "the library could not be read: " + path.string());
        return nullptr;
    }
    // A module is a sequence of 32-bit words, so any remainder means some other kind of file. An
    // empty file passes this test and is refused later for lacking a header.
    if (bytes.size() % 4 != 0) {
        setError(error, "the file is not a shader library");
        return nullptr;
    }
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // Copied, not cast, because the char buffer need not be aligned for 32-bit words. The words
    // keep the machine's own byte order.
    if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
    auto lib = makeLibrary(words, error);
    if (lib) lib->path_ = path.string();
    return lib;
}

std::shared_ptr<CommandQueue> Device::makeCommandQueue(std::string label) {
    // The queue holds a shared reference to the device, so the device lives at least as long as
    // its queues. The device must itself be owned by a shared_ptr for shared_from_this to work.
    return std::shared_ptr<CommandQueue>(new CommandQueue(shared_from_this(), std::move(label)));
}

// New buffers start zeroed and stay mapped, so contents() can be written directly without a
// staging copy. The usage flags let one buffer serve as shader storage, copy source or target, and
// index buffer.
std::shared_ptr<Buffer> Device::makeBuffer(std::size_t length, StorageMode) {
    // Zero bytes is not a legal Vulkan buffer size. The upper limit is 2^34 bytes, which is 16
    // GiB; a buffer of exactly that size is still allowed.
    if (length == 0 || length > (std::size_t(1) << 34)) return nullptr;
    std::shared_ptr<detail::BufferObject> object = context_->makeBuffer(
        length, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                    VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    if (!object) return nullptr;
    std::memset(object->mapped, 0, length);
    auto b = std::shared_ptr<Buffer>(new Buffer());
    b->context_ = context_;
    b->length_ = length;
    // Points into memory owned by `object`, so it stays valid only while object_ is held.
    b->contents_ = object->mapped;
    b->object_ = std::move(object);
    return b;
}

// Goes through the zeroing overload and then overwrites the contents. `bytes` must hold at least
// `length` readable bytes.
std::shared_ptr<Buffer> Device::makeBuffer(const void* bytes, std::size_t length, StorageMode mode) {
    if (bytes == nullptr) return nullptr;
    auto b = makeBuffer(length, mode);
    if (b) std::memcpy(b->contents(), bytes, length);
    return b;
}

namespace {
// Checks what does not depend on the driver. The size tests come before the mip count test, which
// needs positive sides: a 4 x 4 texture may have 1 to 3 levels, and 4 is refused.
bool validTexture(const TextureDescriptor& d) {
    if (!validFormat(d.pixelFormat) || d.width <= 0 || d.height <= 0 || d.width > Device::maxTextureSide ||
        d.height > Device::maxTextureSide || d.mipmapLevelCount < 1 ||
        d.mipmapLevelCount > TextureDescriptor::fullMipCount(d.width, d.height))
        return false;
    // Depth is only drawn into: one level, never written by shaders.
    return !isDepth(d.pixelFormat) || (d.mipmapLevelCount == 1 && !(d.usage & TextureUsage::shaderWrite));
}
}  // namespace

std::shared_ptr<Texture> Device::makeTexture(const TextureDescriptor& d) {
    if (!validTexture(d)) return nullptr;
    // Tested after validation, so a bad descriptor does not use up an injected failure.
    if (fault::takeTextureAllocationFailure()) return nullptr;
    return makeTextureUncounted(d);
}

// Makes a set of textures with a single submission for their first clear. The result has one entry
// per descriptor in the same order; a descriptor that is invalid or cannot be allocated leaves
// null in its place while the others go on.
std::vector<std::shared_ptr<Texture>> Device::makeTextures(const std::vector<TextureDescriptor>& descriptors) {
    std::vector<std::shared_ptr<Texture>> made;
    std::vector<Texture*> fresh;
    std::vector<bool> zeroed;
    made.reserve(descriptors.size());
    for (const auto& d : descriptors) {
        made.push_back(validTexture(d) && !fault::takeTextureAllocationFailure() ? makeTextureUncleared(d) : nullptr);
        if (!made.back()) continue;
        // `fresh` and `zeroed` run in step with each other but not with `made`, since failed
        // entries are skipped in both.
        fresh.push_back(made.back().get());
        // Skipping the clear needs both the descriptor's promise that the texture is drawn before
        // use and render target usage. With just one of the two, the texture is cleared.
        zeroed.push_back(!d.undefinedUntilDrawn || !(d.usage & TextureUsage::renderTarget));
    }
    // If the shared submission fails, no texture's contents or layout can be relied on, so the
    // whole result becomes null, including those that were allocated.
    if (!fresh.empty() && !clearNew(fresh, zeroed)) made.assign(descriptors.size(), nullptr);
    return made;
}

// Neither validates the descriptor nor uses up an injected allocation failure. Internal textures,
// such as the warm-up targets of new pipelines, come this way and do not disturb a fault meant for
// a caller's texture.
std::shared_ptr<Texture> Device::makeTextureUncounted(const TextureDescriptor& d) {
    auto t = makeTextureUncleared(d);
    if (!t || !clearNew({t.get()}, {!d.undefinedUntilDrawn || !(d.usage & TextureUsage::renderTarget)})) return nullptr;
    return t;
}

bool Device::clearNew(const std::vector<Texture*>& textures, const std::vector<bool>& zeroed) {
    // Into the one layout each keeps, cleared as the layer promises; a target drawn whole by its
    // first pass is only moved into it (the clear would write every pixel twice on a CPU driver).
    return context_->immediate(0, [&](VkCommandBuffer cb, detail::BufferObject&) {
        // There are three ways in: a colour target whose clear may be skipped only gets its
        // layout, a depth texture gets the depth clear even when flagged as not needing zeros, and
        // the rest are cleared on all mip levels.
        for (std::size_t i = 0; i < textures.size(); ++i) {
            const Texture* t = textures[i];
            if (i < zeroed.size() && !zeroed[i] && !isDepth(t->pixelFormat()))
                detail::discardInto(cb, t->object().image, VK_IMAGE_LAYOUT_GENERAL, VK_REMAINING_MIP_LEVELS);
            else if (isDepth(t->pixelFormat())) detail::clearNewDepth(cb, t->object().image);
            else detail::clearNew(cb, t->object().image, VK_REMAINING_MIP_LEVELS);
        }
    });
}

// Allocates the image, its memory and its views, but leaves contents and layout undefined. The
// texture must go through clearNew before it is used, since transfers expect the general layout.
// The descriptor must already be valid.
std::shared_ptr<Texture> Device::makeTextureUncleared(const TextureDescriptor& d) {
    detail::Context& c = *context_;
    auto image = std::make_shared<detail::ImageObject>();
    image->context = &c;
    image->format = detail::vkFormat(d.pixelFormat);
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(c.physical, image->format, &fp);
    const VkFormatFeatureFlags features = fp.optimalTilingFeatures;
    // Copies in both directions are allowed for each texture because uploads, reads and the first
    // clear are transfer operations.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    const bool depth = isDepth(d.pixelFormat);
    if ((d.usage & TextureUsage::renderTarget) && (features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (depth) {
        if (!(features & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) return nullptr;
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    const VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    if (d.usage & TextureUsage::shaderWrite) {
        // A texture shaders cannot write would leave its pass's output black: no texture instead.
        if (!(features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) || fault::storageUnsupported(d.pixelFormat)) {
            gpuLog().error("the device cannot write ", formatName(d.pixelFormat), " textures from shaders");
            return nullptr;
        }
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
        image->storage = true;
    }
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = image->format;
    ii.extent = {std::uint32_t(d.width), std::uint32_t(d.height), 1};
    ii.mipLevels = std::uint32_t(d.mipmapLevelCount);
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    if (vkCreateImage(c.device, &ii, nullptr, &image->image) != VK_SUCCESS) return nullptr;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(c.device, image->image, &req);
    // Device-local memory is preferred, with any type the image accepts as the fallback. The
    // request for flags 0 asks for no particular property.
    auto type = c.memoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!type) type = c.memoryType(req.memoryTypeBits, 0);
    if (!type) return nullptr;
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *type;
    if (vkAllocateMemory(c.device, &ai, nullptr, &image->memory) != VK_SUCCESS) return nullptr;
    // The memory has to be bound before the views below are made; Vulkan does not allow a view of
    // an image without memory.
    if (vkBindImageMemory(c.device, image->image, image->memory, 0) != VK_SUCCESS) return nullptr;
    image->memorySize = req.size;
    image->hugePages = c.adviseHugePages(image->memory, req.size, *type);
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = image->image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = image->format;
    vi.subresourceRange = {aspect, 0, std::uint32_t(d.mipmapLevelCount), 0, 1};
    if (vkCreateImageView(c.device, &vi, nullptr, &image->allLevels) != VK_SUCCESS) return nullptr;
    // One view per mip level beside the view of them all, because a Vulkan colour or depth
    // attachment view may cover just one level. levels[l] is the view of mip level l.
    for (std::int32_t l = 0; l < d.mipmapLevelCount; ++l) {
        vi.subresourceRange = {aspect, std::uint32_t(l), 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (vkCreateImageView(c.device, &vi, nullptr, &view) != VK_SUCCESS) return nullptr;
        image->levels.push_back(view);
    }
    auto t = std::shared_ptr<Texture>(new Texture());
    t->format_ = d.pixelFormat;
    t->width_ = d.width;
    t->height_ = d.height;
    t->levels_ = d.mipmapLevelCount;
    t->usage_ = d.usage;
    t->id_ = gNextTextureID.fetch_add(1);
    t->context_ = context_;
    t->object_ = std::move(image);
    return t;
}

namespace {
// clampToZero uses the border colour, which makeSamplerState sets to transparent black, so samples
// outside the texture read as zeros. The return after the switch covers values outside the enum.
VkSamplerAddressMode addressMode(AddressMode m) {
    switch (m) {
    case AddressMode::clampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::mirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case AddressMode::clampToZero: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    }
    return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}
VkFilter filter(Filter f) { return f == Filter::linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }
}  // namespace

std::shared_ptr<SamplerState> Device::makeSamplerState(const SamplerDescriptor& d) {
    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = filter(d.magFilter);
    si.minFilter = filter(d.minFilter);
    si.mipmapMode = d.mipFilter == MipFilter::linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = addressMode(d.sAddressMode);
    si.addressModeV = addressMode(d.tAddressMode);
    si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    // Not mipmapped: level 0 only.
    si.minLod = d.mipFilter == MipFilter::notMipmapped ? 0.0f : std::max(0.0f, d.lodMinClamp);
    // Vulkan requires maxLod to be no less than minLod, so a reversed pair collapses to the lower
    // bound: clamps of 2 and 1 give 2 and 2. A negative minimum has already been raised to 0.
    si.maxLod = d.mipFilter == MipFilter::notMipmapped ? 0.0f : std::max(si.minLod, d.lodMaxClamp);
    auto object = std::make_shared<detail::SamplerObject>();
    object->context = context_.get();
    if (vkCreateSampler(context_->device, &si, nullptr, &object->sampler) != VK_SUCCESS) return nullptr;
    auto s = std::shared_ptr<SamplerState>(new SamplerState());
    s->context_ = context_;
    s->descriptor_ = d;
    s->object_ = std::move(object);
    return s;
}

// Asks the driver, since support for linear filtering differs between formats and devices. Formats
// without a Vulkan counterpart and depth32Float are answered with false without a query.
bool Device::filtersLinearly(PixelFormat format) const {
    const VkFormat f = detail::vkFormat(format);
    if (f == VK_FORMAT_UNDEFINED || format == PixelFormat::depth32Float) return false;
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(context_->physical, f, &properties);
    return (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
}

// ---- pipelines -----------------------------------------------------------------------------

namespace {
// The pipeline the driver made, or null with its reason; a new pipeline goes into the cache file.
std::shared_ptr<detail::PipelineObject> keepPipeline(detail::Context& c, VkResult result, VkPipeline pipeline,
                                                     const std::string& label, std::string* error) {
    if (result != VK_SUCCESS) {
        setError(error, "the driver refused the pipeline " + label + ": " + detail::resultText(result));
        return nullptr;
    }
    auto object = std::make_shared<detail::PipelineObject>();
    object->context = &c;
    object->pipeline = pipeline;
    // Saved after each successful creation, so a pipeline built now can be taken from the cache
    // later.
    c.savePipelineCache();
    return object;
}
}  // namespace

// Checks the descriptor, then builds a pipeline for dynamic rendering with one colour attachment.
// The formats given here are fixed in the pipeline, so a pass must use targets of the same
// formats. Each early return sets a reason when `error` is given.
std::shared_ptr<RenderPipelineState> Device::makeRenderPipelineState(const RenderPipelineDescriptor& d,
                                                                     std::string* error) {
    if (!d.vertexFunction || d.vertexFunction->kind() != FunctionKind::vertex) {
        setError(error, "the pipeline has no vertex function");
        return nullptr;
    }
    if (!d.fragmentFunction || d.fragmentFunction->kind() != FunctionKind::fragment) {
        setError(error, "the pipeline has no fragment function");
        return nullptr;
    }
    if (!validFormat(d.colorPixelFormat) || isDepth(d.colorPixelFormat)) {
        setError(error, "the pipeline has no valid colour pixel format");
        return nullptr;
    }
    if (d.depthPixelFormat != PixelFormat::invalid && !isDepth(d.depthPixelFormat)) {
        setError(error, "the pipeline's depth format is not a depth format");
        return nullptr;
    }
    detail::Context& c = *context_;
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    // The first request for a function's module may cut and create it here, so the first pipeline
    // of a function can take longer than later ones.
    stages[0].module = d.vertexFunction->module().module;
    stages[0].pName = d.vertexFunction->name().c_str();
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = d.fragmentFunction->module().module;
    stages[1].pName = d.fragmentFunction->name().c_str();
    // Constant i gets specialization id i and lies at byte i * 4, so the third value has id 2 and
    // offset 8. The order of fragmentConstants must therefore match the ids in the shader.
    std::vector<VkSpecializationMapEntry> constants(d.fragmentConstants.size());
    for (std::size_t i = 0; i < constants.size(); ++i)
        constants[i] = {std::uint32_t(i), std::uint32_t(i * sizeof(std::int32_t)), sizeof(std::int32_t)};
    VkSpecializationInfo specialization{std::uint32_t(constants.size()), constants.data(),
                                        d.fragmentConstants.size() * sizeof(std::int32_t), d.fragmentConstants.data()};
    if (!constants.empty()) stages[1].pSpecializationInfo = &specialization;

    // Left empty: there are no vertex attributes, so a vertex shader has to fetch its data from
    // bound resources using the vertex index.
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    // Only the topology class counts here, as the topology is dynamic state. Triangle strips
    // belong to the same class as triangle lists, so one pipeline serves both primitive types.
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = d.cullMode == CullMode::back ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    // Computes source + destination * (1 - source alpha) for colour and alpha alike, with colours
    // already multiplied by alpha. Source (0.5, 0, 0, 0.5) over opaque green (0, 1, 0, 1) gives
    // (0.5, 0.5, 0, 1).
    if (d.blending == BlendMode::premultipliedOver) {
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    VkPipelineColorBlendStateCreateInfo blending{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;
    // These three must be set in the command buffer before a draw with this pipeline; the pipeline
    // holds just their counts and a placeholder topology.
    const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                      VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY_EXT};
    VkPipelineDynamicStateCreateInfo dynamicState{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamicState.dynamicStateCount = 3;
    dynamicState.pDynamicStates = dynamic;
    const VkFormat format = detail::vkFormat(d.colorPixelFormat);
    // Takes the place of a render pass object: the attachment formats are chained to the create
    // info through pNext. The depth format stays undefined when the pipeline has none.
    VkPipelineRenderingCreateInfoKHR rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO_KHR};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &format;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    if (d.depthPixelFormat != PixelFormat::invalid) {
        rendering.depthAttachmentFormat = detail::vkFormat(d.depthPixelFormat);
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = VK_TRUE;
        // Smaller depth wins and equal depth is rejected, so of two surfaces at the same depth the
        // one drawn first stays. With a clear depth of 1, a fragment at exactly 1 is not drawn.
        depth.depthCompareOp = VK_COMPARE_OP_LESS;
    }

    VkGraphicsPipelineCreateInfo pi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    pi.pNext = &rendering;
    pi.stageCount = 2;
    pi.pStages = stages;
    pi.pVertexInputState = &vertexInput;
    pi.pInputAssemblyState = &assembly;
    pi.pViewportState = &viewport;
    pi.pRasterizationState = &raster;
    pi.pMultisampleState = &multisample;
    pi.pColorBlendState = &blending;
    pi.pDepthStencilState = d.depthPixelFormat != PixelFormat::invalid ? &depth : nullptr;
    pi.pDynamicState = &dynamicState;
    pi.layout = c.graphicsLayout;

    VkPipeline pipeline = VK_NULL_HANDLE;
    VkResult r = vkCreateGraphicsPipelines(c.device, c.pipelineCache, 1, &pi, nullptr, &pipeline);
    auto object = keepPipeline(c, r, pipeline, d.label, error);
    if (!object) return nullptr;
    auto p = std::shared_ptr<RenderPipelineState>(new RenderPipelineState());
    p->label_ = d.label;
    p->vertex_ = d.vertexFunction;
    p->fragment_ = d.fragmentFunction;
    p->format_ = d.colorPixelFormat;
    p->blending_ = d.blending;
    p->depthFormat_ = d.depthPixelFormat;
    p->object_ = std::move(object);
    return p;
}

// Builds the pipeline on the shared worker pool and calls `completion` there, not on the caller's
// thread. The task owns a copy of the descriptor and a reference to the device, so the caller may
// let go of both at once.
void Device::makeRenderPipelineState(
    const RenderPipelineDescriptor& d,
    std::function<void(std::shared_ptr<RenderPipelineState>, std::string error)> completion) {
    WorkerPool::shared().async([self = shared_from_this(), d, completion = std::move(completion)] {
        std::string error;
        auto p = self->makeRenderPipelineState(d, &error);
        if (p) {
            // Runs the new pipeline once on a throwaway 4 x 4 target of matching formats, so that
            // work a driver puts off until first use happens here and not in a visible frame.
            auto target = TextureDescriptor::texture2D(p->colorPixelFormat(), 4, 4);
            target.usage = TextureUsage::renderTarget;
            std::shared_ptr<Texture> depth;
            if (p->depthPixelFormat() != PixelFormat::invalid) {
                auto dd = TextureDescriptor::texture2D(p->depthPixelFormat(), 4, 4);
                dd.usage = TextureUsage::renderTarget;
                depth = self->makeTextureUncounted(dd);
            }
            auto t = self->makeTextureUncounted(target);
            // Warming is optional: if a target could not be made it is skipped, and the completion
            // still receives the finished pipeline.
            if (t && (depth || p->depthPixelFormat() == PixelFormat::invalid)) detail::warmPipeline(*self, *p, *t, depth);
        }
        // On failure the pipeline is null and `error` holds the reason; on success the text is
        // empty.
        if (completion) completion(std::move(p), std::move(error));
    });
}

// Uses the context's compute layout for each kernel, so kernels must keep to the bindings that
// layout offers. The function's name serves as the pipeline's label and appears in a refusal's
// text.
std::shared_ptr<ComputePipelineState> Device::makeComputePipelineState(const std::shared_ptr<Function>& function,
                                                                       std::string* error) {
    if (!function || function->kind() != FunctionKind::kernel) {
        setError(error, "the pipeline has no compute function");
        return nullptr;
    }
    detail::Context& c = *context_;
    VkComputePipelineCreateInfo pi{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pi.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pi.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pi.stage.module = function->module().module;
    pi.stage.pName = function->name().c_str();
    pi.layout = c.computeLayout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkResult r = vkCreateComputePipelines(c.device, c.pipelineCache, 1, &pi, nullptr, &pipeline);
    auto object = keepPipeline(c, r, pipeline, function->name(), error);
    if (!object) return nullptr;
    auto p = std::shared_ptr<ComputePipelineState>(new ComputePipelineState());
    p->label_ = function->name();
    p->function_ = function;
    p->object_ = std::move(object);
    return p;
}

// Same hand-off to the worker pool as for render pipelines, but without a warm-up run. The task
// keeps the function, and through it the library, alive until it is done.
void Device::makeComputePipelineState(
    const std::shared_ptr<Function>& function,
    std::function<void(std::shared_ptr<ComputePipelineState>, std::string error)> completion) {
    WorkerPool::shared().async([self = shared_from_this(), function, completion = std::move(completion)] {
        std::string error;
        auto p = self->makeComputePipelineState(function, &error);
        if (completion) completion(std::move(p), std::move(error));
    });
}

// The device shares ownership of the recorder; passing null removes it.
void Device::setPassRecorder(std::shared_ptr<PassRecorder> recorder) {
    std::lock_guard lock(mutex_);
    recorder_ = std::move(recorder);
}

// Returns a reference of its own taken under the lock, so a caller can go on using the recorder
// even if another thread replaces it meanwhile.
std::shared_ptr<PassRecorder> Device::passRecorder() const {
    std::lock_guard lock(mutex_);
    return recorder_;
}

}  // namespace platform::gpu
