#include "platform/gpu/Device.h"

#include <dlfcn.h>

#include <algorithm>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "platform/gpu/Commands.h"
#include "platform/gpu/Faults.h"
#include "platform/gpu/PassRecorder.h"
#include "platform/gpu/ThreadPool.h"
#include "platform/runtime/DispatchQueue.h"

namespace platform::gpu {

namespace {
std::atomic<std::uint64_t> gNextTextureID{1};

bool validFormat(PixelFormat f) { return bytesPerPixel(f) != 0; }

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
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

std::int32_t TextureDescriptor::fullMipCount(std::int32_t width, std::int32_t height) {
    std::int32_t side = std::max(width, height);
    std::int32_t n = 1;
    while (side > 1) {
        side >>= 1;
        ++n;
    }
    return n;
}

namespace {
bool regionInside(const Region& r, std::int32_t w, std::int32_t h) {
    return r.origin.x >= 0 && r.origin.y >= 0 && r.size.width > 0 && r.size.height > 0 && r.origin.z == 0 &&
           r.size.depth == 1 && r.size.width <= w - r.origin.x && r.size.height <= h - r.origin.y;
}
}  // namespace

bool Texture::replaceRegion(const Region& region, std::int32_t level, const void* bytes, std::size_t bytesPerRow) {
    if (level < 0 || level >= mipmapLevelCount() || bytes == nullptr) return false;
    const shader::MipLevel& l = levels_[level];
    if (!regionInside(region, l.width, l.height)) return false;
    std::size_t bpp = bytesPerPixel(format_);
    std::size_t rowBytes = bpp * std::size_t(region.size.width);
    if (bytesPerRow < rowBytes) return false;
    auto* src = static_cast<const std::uint8_t*>(bytes);
    for (std::int32_t y = 0; y < region.size.height; ++y) {
        std::memcpy(l.data + std::size_t(region.origin.y + y) * l.bytesPerRow + bpp * std::size_t(region.origin.x),
                    src + std::size_t(y) * bytesPerRow, rowBytes);
    }
    return true;
}

bool Texture::getBytes(void* out, std::size_t bytesPerRow, const Region& region, std::int32_t level) const {
    if (level < 0 || level >= mipmapLevelCount() || out == nullptr) return false;
    const shader::MipLevel& l = levels_[level];
    if (!regionInside(region, l.width, l.height)) return false;
    std::size_t bpp = bytesPerPixel(format_);
    std::size_t rowBytes = bpp * std::size_t(region.size.width);
    if (bytesPerRow < rowBytes) return false;
    auto* dst = static_cast<std::uint8_t*>(out);
    for (std::int32_t y = 0; y < region.size.height; ++y) {
        std::memcpy(dst + std::size_t(y) * bytesPerRow,
                    l.data + std::size_t(region.origin.y + y) * l.bytesPerRow + bpp * std::size_t(region.origin.x),
                    rowBytes);
    }
    return true;
}

std::vector<std::uint8_t> Texture::readLevel(std::int32_t level) const {
    if (level < 0 || level >= mipmapLevelCount()) return {};
    return storage_[level];
}

shader::float4 Texture::readPixel(std::int32_t x, std::int32_t y, std::int32_t level) const {
    return shader::read(binding(), x, y, level);
}

shader::TextureBinding Texture::binding() const {
    shader::TextureBinding b;
    b.format = format_;
    b.width = width_;
    b.height = height_;
    b.levelCount = std::uint32_t(levels_.size());
    b.levels = levels_.data();
    return b;
}

SamplerState::SamplerState(const SamplerDescriptor& d) {
    desc_.minFilter = d.minFilter;
    desc_.magFilter = d.magFilter;
    desc_.mipFilter = d.mipFilter;
    desc_.sAddress = d.sAddressMode;
    desc_.tAddress = d.tAddressMode;
    desc_.lodMinClamp = d.lodMinClamp;
    desc_.lodMaxClamp = d.lodMaxClamp;
}

// ---- libraries -----------------------------------------------------------------------------

Library::~Library() {
    if (handle_) dlclose(handle_);
}

std::shared_ptr<Function> Library::makeFunction(const std::string& name) const {
    if (fault::functionMissing(name)) return nullptr;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            auto f = std::shared_ptr<Function>(new Function());
            f->name_ = name;
            f->entry_ = functions_[i];
            f->library_ = shared_from_this();
            return f;
        }
    }
    return nullptr;
}

std::vector<std::string> Library::functionNames() const { return names_; }

// ---- device --------------------------------------------------------------------------------

Device::Device(const DeviceOptions& options) : options_(options) {
    unsigned threads = options.threads;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    pool_ = std::make_unique<ThreadPool>(threads);
}

Device::~Device() = default;

std::shared_ptr<Device> Device::systemDefault() {
    if (fault::noDevice()) return nullptr;
    static std::mutex mutex;
    static std::shared_ptr<Device> device;
    std::lock_guard lock(mutex);
    if (!device) device = std::shared_ptr<Device>(new Device(DeviceOptions{}));
    return device;
}

std::shared_ptr<Device> Device::make(const DeviceOptions& options) {
    if (fault::noDevice()) return nullptr;
    return std::shared_ptr<Device>(new Device(options));
}

unsigned Device::threadCount() const { return pool_->threadCount(); }

namespace {
// Why a table cannot be used, or empty when it can.
std::string tableProblem(const shader::ShaderLibraryTable* table) {
    if (table == nullptr) return "the library lists no functions";
    if (table->abiVersion != shader::abiVersion || table->bindingsSize != sizeof(shader::Bindings) ||
        table->fragmentInSize != sizeof(shader::FragmentIn) || table->vertexOutSize != sizeof(shader::VertexOut))
        return "the library was built for another calling convention";
    if (table->functionCount > 0 && table->functions == nullptr) return "the library lists no functions";
    return {};
}
}  // namespace

std::shared_ptr<Library> Device::makeLibrary(const shader::ShaderLibraryTable& table, std::string* error) {
    if (std::string reason = tableProblem(&table); !reason.empty()) {
        setError(error, reason);
        return nullptr;
    }
    auto lib = std::shared_ptr<Library>(new Library());
    std::set<std::string> seen;
    for (std::uint64_t i = 0; i < table.functionCount; ++i) {
        const shader::FunctionEntry& e = table.functions[i];
        bool kindOK = e.kind == shader::FunctionKind::vertex || e.kind == shader::FunctionKind::fragment ||
                      e.kind == shader::FunctionKind::kernel;
        if (e.name == nullptr || e.function == nullptr || !kindOK || e.varyingCount > shader::maxVaryings) {
            setError(error, "the library has a malformed function entry");
            return nullptr;
        }
        if (!seen.insert(e.name).second) {
            setError(error, std::string("the library lists the function ") + e.name + " twice");
            return nullptr;
        }
        lib->functions_.push_back(e);
        lib->names_.emplace_back(e.name);
    }
    return lib;
}

std::shared_ptr<Library> Device::makeLibrary(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec)) {
        setError(error, "no library file at " + path.string());
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        setError(error, std::string("the library could not be loaded: ") + (why ? why : "unknown reason"));
        return nullptr;
    }
    auto registration = reinterpret_cast<shader::RegistrationFunction>(dlsym(handle, shader::registrationSymbol));
    if (registration == nullptr) {
        dlclose(handle);
        setError(error, "the file is not a shader library");
        return nullptr;
    }
    const shader::ShaderLibraryTable* table = registration();
    std::string reason = tableProblem(table);
    std::shared_ptr<Library> lib;
    if (reason.empty()) lib = makeLibrary(*table, &reason);
    if (!lib) {
        dlclose(handle);
        setError(error, reason);
        return nullptr;
    }
    lib->handle_ = handle;
    lib->path_ = path.string();
    return lib;
}

std::shared_ptr<CommandQueue> Device::makeCommandQueue(std::string label) {
    return std::shared_ptr<CommandQueue>(new CommandQueue(shared_from_this(), std::move(label)));
}

std::shared_ptr<Buffer> Device::makeBuffer(std::size_t length, StorageMode) {
    if (length == 0 || length > (std::size_t(1) << 34)) return nullptr;
    try {
        auto b = std::shared_ptr<Buffer>(new Buffer());
        b->bytes_.assign(length, 0);
        return b;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<Buffer> Device::makeBuffer(const void* bytes, std::size_t length, StorageMode mode) {
    if (bytes == nullptr) return nullptr;
    auto b = makeBuffer(length, mode);
    if (b) std::memcpy(b->contents(), bytes, length);
    return b;
}

std::shared_ptr<Texture> Device::makeTexture(const TextureDescriptor& d) {
    if (!validFormat(d.pixelFormat) || d.width <= 0 || d.height <= 0 || d.width > maxTextureSide ||
        d.height > maxTextureSide || d.mipmapLevelCount < 1 ||
        d.mipmapLevelCount > TextureDescriptor::fullMipCount(d.width, d.height))
        return nullptr;
    if (fault::takeTextureAllocationFailure()) return nullptr;
    try {
        auto t = std::shared_ptr<Texture>(new Texture());
        t->format_ = d.pixelFormat;
        t->width_ = d.width;
        t->height_ = d.height;
        t->usage_ = d.usage;
        t->id_ = gNextTextureID.fetch_add(1);
        std::uint32_t bpp = bytesPerPixel(d.pixelFormat);
        std::int32_t w = d.width, h = d.height;
        t->storage_.resize(std::size_t(d.mipmapLevelCount));
        for (std::int32_t i = 0; i < d.mipmapLevelCount; ++i) {
            t->storage_[i].assign(std::size_t(w) * std::size_t(h) * bpp, 0);
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        w = d.width;
        h = d.height;
        for (std::int32_t i = 0; i < d.mipmapLevelCount; ++i) {
            shader::MipLevel l;
            l.data = t->storage_[i].data();
            l.width = w;
            l.height = h;
            l.bytesPerRow = std::uint32_t(w) * bpp;
            t->levels_.push_back(l);
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        return t;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<SamplerState> Device::makeSamplerState(const SamplerDescriptor& d) {
    return std::make_shared<SamplerState>(d);
}

std::shared_ptr<RenderPipelineState> Device::makeRenderPipelineState(const RenderPipelineDescriptor& d,
                                                                     std::string* error) {
    if (!d.vertexFunction || d.vertexFunction->kind() != shader::FunctionKind::vertex) {
        setError(error, "the pipeline has no vertex function");
        return nullptr;
    }
    if (!d.fragmentFunction || d.fragmentFunction->kind() != shader::FunctionKind::fragment) {
        setError(error, "the pipeline has no fragment function");
        return nullptr;
    }
    if (!validFormat(d.colorPixelFormat)) {
        setError(error, "the pipeline has no valid colour pixel format");
        return nullptr;
    }
    auto p = std::shared_ptr<RenderPipelineState>(new RenderPipelineState());
    p->label_ = d.label;
    p->vertex_ = d.vertexFunction;
    p->fragment_ = d.fragmentFunction;
    p->format_ = d.colorPixelFormat;
    p->blending_ = d.blending;
    return p;
}

void Device::makeRenderPipelineState(
    const RenderPipelineDescriptor& d,
    std::function<void(std::shared_ptr<RenderPipelineState>, std::string error)> completion) {
    WorkerPool::shared().async([self = shared_from_this(), d, completion = std::move(completion)] {
        std::string error;
        auto p = self->makeRenderPipelineState(d, &error);
        if (completion) completion(std::move(p), std::move(error));
    });
}

std::shared_ptr<ComputePipelineState> Device::makeComputePipelineState(const std::shared_ptr<Function>& function,
                                                                       std::string* error) {
    if (!function || function->kind() != shader::FunctionKind::kernel) {
        setError(error, "the pipeline has no compute function");
        return nullptr;
    }
    auto p = std::shared_ptr<ComputePipelineState>(new ComputePipelineState());
    p->label_ = function->name();
    p->function_ = function;
    return p;
}

void Device::makeComputePipelineState(
    const std::shared_ptr<Function>& function,
    std::function<void(std::shared_ptr<ComputePipelineState>, std::string error)> completion) {
    WorkerPool::shared().async([self = shared_from_this(), function, completion = std::move(completion)] {
        std::string error;
        auto p = self->makeComputePipelineState(function, &error);
        if (completion) completion(std::move(p), std::move(error));
    });
}

void Device::setPassRecorder(std::shared_ptr<PassRecorder> recorder) {
    std::lock_guard lock(mutex_);
    recorder_ = std::move(recorder);
}

std::shared_ptr<PassRecorder> Device::passRecorder() const {
    std::lock_guard lock(mutex_);
    return recorder_;
}

}  // namespace platform::gpu
