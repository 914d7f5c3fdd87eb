/*
 * Renders a wallpaper job on the GPU and hands it back as an image or a PNG file. The public
 * render calls, waiting or not, run renderNow() on one work queue, which clamps the size and picks
 * a route: a painted photo, a painted cover or a single fragment shader. Each route ends in a
 * texture that image() copies back into memory. Failures on the way are thrown as
 * WallpaperRenderError, while a renderer that can't be set up is a null pointer from make().
 */
#include "app/Wallpaper/WallpaperRenderer.h"

#include <algorithm>
#include <cmath>

#include "app/Lock/LockArt.h"
#include "app/Rendering/ShaderLibrary.h"
#include "app/Wallpaper/PhotoDecoder.h"
#include "core/Wallpaper/CoverWallpaperKind.h"
#include "core/Wallpaper/UserPhotos.h"
#include "platform/foundation/FileManager.h"
#include "shaders/Wallpaper.h"

namespace tolvin {

namespace gpu = platform::gpu;
using platform::Image;
using platform::ImageRef;

namespace {
// A grain that is no number would turn every pixel into one.
float grainOf(const WallpaperJob& job) { return std::isfinite(job.grain) ? std::clamp(job.grain, 0.0f, 1.0f) : 0.0f; }
}  // namespace

std::shared_ptr<WallpaperRenderer> WallpaperRenderer::make() {
    return make(ShaderLibrary::device(), ShaderLibrary::library());
}

std::shared_ptr<WallpaperRenderer> WallpaperRenderer::make(std::shared_ptr<gpu::Device> device,
                                                           std::shared_ptr<gpu::Library> library) {
    // Callers have to test the result: a missing device, library or queue gives null here, not an
    // exception.
    if (!device || !library) return nullptr;
    auto queue = device->makeCommandQueue("Tolvin wallpaper");
    if (!queue) return nullptr;
    return std::shared_ptr<WallpaperRenderer>(new WallpaperRenderer(std::move(device), std::move(queue), std::move(library)));
}

WallpaperRenderer::WallpaperRenderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::CommandQueue> queue,
                                     std::shared_ptr<gpu::Library> library)
    : device_(device), queue_(queue), library_(library), oil_(device, queue, library), styles_(device, queue, library) {}

platform::Task<RenderedWallpaper> WallpaperRenderer::render(WallpaperJob job, int width, int height) {
    // The closure owns the renderer and the job, so both outlive a caller that lets go of them
    // before the queue gets to the work.
    auto self = shared_from_this();
    co_return co_await platform::onQueue(work_, [self, job = std::move(job), width, height] {
        return RenderedWallpaper{self->renderNow(job, width, height)};
    });
}

platform::Task<std::filesystem::path> WallpaperRenderer::renderFile(WallpaperJob job, int width, int height,
                                                                    std::filesystem::path url) {
    auto self = shared_from_this();
    co_return co_await platform::onQueue(work_, [self, job = std::move(job), width, height, url = std::move(url)] {
        return write(*self->renderNow(job, width, height), url);
    });
}

RenderedWallpaper WallpaperRenderer::renderAndWait(const WallpaperJob& job, int width, int height) {
    // Capturing by reference is sound here because sync returns only once the closure has run.
    return work_.sync([&] { return RenderedWallpaper{renderNow(job, width, height)}; });
}

std::filesystem::path WallpaperRenderer::renderFileAndWait(const WallpaperJob& job, int width, int height,
                                                           const std::filesystem::path& url) {
    return work_.sync([&] { return write(*renderNow(job, width, height), url); });
}

ImageRef WallpaperRenderer::renderNow(const WallpaperJob& job, int width, int height) {
    // The picture can differ from the size asked for: a width of 5 is rendered as 16, and one
    // above maxSide as maxSide.
    const int W = std::clamp(width, 16, maxSide), H = std::clamp(height, 16, maxSide);
    // A photo takes precedence: the job's artwork is not looked at when both are set.
    if (job.photo) return renderPhoto(job, W, H);

    std::optional<CoverWallpaperKind> painting;
    // The job names its shader function, not its kind, so the kind is found by comparing names.
    // When no painting kind matches, the name is taken for a plain fragment shader and
    // renderFragment() draws it.
    for (CoverWallpaperKind kind : CoverWallpaperKinds::allCases())
        if (isPainting(kind) && function(kind) == job.function) painting = kind;

    std::shared_ptr<gpu::Texture> art, aura;
    if (job.artwork) {
        // Paintings get a larger cover, up to 2048 pixels on the long side against 1600. The aura
        // is a blurred copy of the same cover, kept to 512 and without mipmaps.
        art = texture(*job.artwork, painting ? 2048 : 1600, true);
        if (ImageRef soft = blurred(*job.artwork)) aura = texture(*soft, 512, false);
    }
    // A fragment shader may run without a cover, so this return comes before the check; the
    // painters need both textures.
    if (!painting) return renderFragment(job, W, H, art, aura);
    if (!art || !aura) throw WallpaperRenderError::noArtwork();
    auto painted = *painting == CoverWallpaperKind::oil
                       ? oil_.paint(art, aura, W, H, job.seed, grainOf(job), OilPaintLook::standard,
                                    OilPaintFraming::coverSquare)
                       : painter(*painting)->paint(art, aura, W, H, job.seed, grainOf(job));
    return image(painted, W, H);
}

// Null stands for oil, which oil_ paints through its own call, and for the kinds that are not
// painted. renderNow() uses the result unchecked for each painting kind but oil, so a new painting
// kind needs a case here.
CoverPainter* WallpaperRenderer::painter(CoverWallpaperKind kind) {
    switch (kind) {
    case CoverWallpaperKind::swirl: return &styles_.swirl;
    case CoverWallpaperKind::watercolour: return &styles_.watercolour;
    case CoverWallpaperKind::chrome: return &styles_.chrome;
    default: return nullptr;
    }
}

ImageRef WallpaperRenderer::renderPhoto(const WallpaperJob& job, int W, int H) {
    const auto style = PhotoWallpaperStyles::fromFunction(job.function);
    if (!style) throw WallpaperRenderError::noShader(job.function);
    // Null means the oil style, and the two branches below and the paint call all turn on it.
    CoverPainter* styled = painter(kind(*style));
    int paintWidth, paintHeight;
    if (styled) {
        const PaintCanvas canvas = styled->canvas(W, H, OilPaintFraming::fill);
        paintWidth = canvas.paintWidth;
        paintHeight = canvas.paintHeight;
    } else {
        const OilPaintPlan plan = OilPaintPlan::make(W, H, OilPaintLook::standard, OilPaintFraming::fill);
        paintWidth = plan.paintWidth;
        paintHeight = plan.paintHeight;
    }
    // The photo is decoded to suit the size it will be painted at, not the size of the output. A
    // 1500 x 900 painting asks for 1500, an 800 x 600 one is raised to 1024, and 5000 is cut to
    // 4096.
    const int side = std::clamp(std::max(paintWidth, paintHeight), 1024, 4096);
    ImageRef photo = PhotoDecoder::artwork(*job.photo, W, H, side);
    if (!photo) throw WallpaperRenderError::noPhoto();
    auto art = texture(*photo, side, true);
    // Unlike a cover's aura this one is not blurred first: it is the photo itself, shrunk to at
    // most 64 pixels on its long side.
    auto aura = texture(*photo, 64, false);
    if (!art || !aura) throw WallpaperRenderError::gpu("no texture for the photo");
    auto painted = styled ? styled->paint(art, aura, W, H, job.seed, grainOf(job), OilPaintFraming::fill)
                          : oil_.paint(art, aura, W, H, job.seed, grainOf(job), OilPaintLook::standard,
                                       OilPaintFraming::fill);
    return image(painted, W, H);
}

ImageRef WallpaperRenderer::renderFragment(const WallpaperJob& job, int W, int H, const std::shared_ptr<gpu::Texture>& art,
                                           const std::shared_ptr<gpu::Texture>& aura) {
    auto pipe = pipeline(job.function);

    shaders::WallpaperUniforms u{};
    // Without a cover the art size is given as 1 x 1, so the shader is never handed a zero size.
    u.frame = {float(W), float(H), art ? float(art->width()) : 1.0f, art ? float(art->height()) : 1.0f};
    // Of eight colours the first six are used. Unused slots stay zero from the initialisation
    // above, and the count goes along in params so the shader can tell them apart.
    const int n = int(std::min<std::size_t>(job.colours.size(), 6));
    u.params = {float(job.seed), float(n), grainOf(job), 0};
    for (int i = 0; i < n; ++i) {
        const PaletteColor& c = job.colours[std::size_t(i)];
        u.colours[i] = {float(c.r), float(c.g), float(c.b), 1};
    }

    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, W, H);
    d.usage = gpu::TextureUsage::renderTarget;
    d.storageMode = gpu::StorageMode::privateStorage;
    auto target = device_->makeTexture(d);
    if (!target) throw WallpaperRenderError::gpu(WallpaperRenderError::outOfMemory(W, H));
    target->setLabel("Wallpaper");

    // The picture is drawn in strips of at most bandRows rows, each in a command buffer of its own
    // that finishes before the next is made. With a height of 720 and strips of 256, they start at
    // 0, 256 and 512, and the last has 208 rows.
    for (int y = 0, band = 0; y < H; y += bandRows, ++band) {
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment.texture = target;
        // Only the first strip clears; clearing again would wipe the strips already drawn.
        pass.colorAttachment.loadAction = band == 0 ? gpu::LoadAction::clear : gpu::LoadAction::load;
        pass.colorAttachment.storeAction = gpu::StoreAction::store;
        auto commands = queue_->makeCommandBuffer();
        auto encoder = commands ? commands->makeRenderCommandEncoder(pass) : nullptr;
        if (!encoder) throw WallpaperRenderError::gpu("no command buffer");
        commands->setLabel(job.function);
        encoder->setRenderPipelineState(pipe);
        // The same triangle is drawn for each strip and the scissor limits it to the strip's rows.
        // The minimum keeps the last rectangle inside the target.
        encoder->setScissorRect({0, y, W, std::min(bandRows, H - y)});
        encoder->setFragmentBytes(&u, sizeof u, 0);
        // The slots are fixed, aura at 0 and art at 1, whichever of them is present.
        if (aura) encoder->setFragmentTexture(aura, 0);
        if (art) encoder->setFragmentTexture(art, 1);
        // No vertex buffer is bound, so wallpaper_vertex has to work out the three corners from
        // the vertex index.
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        if (commands->status() == gpu::CommandBufferStatus::error)
            throw WallpaperRenderError::gpu(commands->error().value_or("failed"));
    }
    return image(target, W, H);
}

std::shared_ptr<gpu::Texture> WallpaperRenderer::texture(const Image& picture, int maxSide, bool mipmapped) {
    // The scale is capped at 1, so a small picture is never enlarged. With a limit of 2048, a 4096
    // x 1024 picture becomes 2048 x 512. The 1 inside the maximum avoids dividing by zero for an
    // empty picture.
    const double s = std::min(double(maxSide) / std::max({picture.width(), picture.height(), 1}), 1.0);
    // Truncation could bring a very thin picture to zero: 4096 x 1 halved gives a height of 0,
    // which is raised to 1.
    const int tw = std::max(int(s * picture.width()), 1), th = std::max(int(s * picture.height()), 1);
    ImageRef scaled = (tw == picture.width() && th == picture.height()) ? nullptr : platform::resized(picture, tw, th);
    const Image& pixels = scaled ? *scaled : picture;
    // This also catches a failed resize: the code then falls back to the original picture, whose
    // size doesn't match, and returns null before the upload could read it with the wrong
    // dimensions.
    if (pixels.width() != tw || pixels.height() != th) return nullptr;
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, tw, th, mipmapped);
    d.usage = gpu::TextureUsage::shaderRead;
    auto t = device_->makeTexture(d);
    if (!t) return nullptr;
    t->setLabel(mipmapped ? "Wallpaper art" : "Wallpaper aura");
    if (!t->replaceRegion(gpu::Region::make2D(0, 0, tw, th), 0, pixels.pixels(), pixels.stride())) return nullptr;
    if (mipmapped && t->mipmapLevelCount() > 1) {
        // Without a command buffer the texture keeps its level 0 alone.
        auto commands = queue_->makeCommandBuffer();
        auto blit = commands ? commands->makeBlitCommandEncoder() : nullptr;
        if (blit) {
            commands->setLabel("Wallpaper mipmaps");
            blit->generateMipmaps(t);
            blit->endEncoding();
            commands->commit();
            commands->waitUntilCompleted();
        }
    }
    return t;
}

ImageRef WallpaperRenderer::image(const std::shared_ptr<gpu::Texture>& texture, int width, int height) {
    // Widened before multiplying so that large sizes don't overflow an int. Rows are packed
    // without padding: 1920 x 1080 takes 7680 bytes a row and 8294400 in all.
    const std::size_t bytesPerRow = std::size_t(width) * 4, length = bytesPerRow * std::size_t(height);
    auto buffer = device_->makeBuffer(length);
    if (!buffer) throw WallpaperRenderError::gpu(WallpaperRenderError::outOfMemory(width, height));
    auto commands = queue_->makeCommandBuffer();
    auto blit = commands ? commands->makeBlitCommandEncoder() : nullptr;
    if (!blit) throw WallpaperRenderError::gpu("no blit encoder");
    commands->setLabel("Wallpaper read-back");
    blit->copyFromTexture(texture, 0, {0, 0, 0}, {width, height, 1}, buffer, 0, bytesPerRow);
    blit->endEncoding();
    commands->commit();
    // The buffer holds the picture only after the copy has finished, so its contents must not be
    // read before this wait and the status check.
    commands->waitUntilCompleted();
    if (commands->status() == gpu::CommandBufferStatus::error)
        throw WallpaperRenderError::gpu(commands->error().value_or("failed"));
    const auto* bytes = static_cast<const std::uint8_t*>(buffer->contents());
    // Copied out, since the buffer goes away when this function returns.
    std::vector<std::uint8_t> pixels(bytes, bytes + length);
    // The fourth byte is not the picture's: every wallpaper is opaque.
    for (std::size_t i = 3; i < length; i += 4) pixels[i] = 255;
    ImageRef out = Image::make(width, height, std::move(pixels));
    if (!out) throw WallpaperRenderError::encode();
    return out;
}

std::shared_ptr<gpu::RenderPipelineState> WallpaperRenderer::pipeline(const std::string& name) {
    // Held through the whole build, so two threads asking for the same name can't both compile it.
    // A failure throws before anything is stored, and the next call tries again.
    std::lock_guard guard(lock_);
    if (auto found = pipelines_.find(name); found != pipelines_.end()) return found->second;
    auto vertex = library_->makeFunction("wallpaper_vertex");
    if (!vertex) throw WallpaperRenderError::noShader("wallpaper_vertex");
    auto fragment = library_->makeFunction(name);
    if (!fragment) throw WallpaperRenderError::noShader(name);
    gpu::RenderPipelineDescriptor d;
    d.label = name;
    d.vertexFunction = vertex;
    d.fragmentFunction = fragment;
    // Has to match the format of the target made in renderFragment().
    d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
    std::string error;
    auto made = device_->makeRenderPipelineState(d, &error);
    // The compiler's text goes into the name, so the message reads "shader NAME: TEXT is missing".
    if (!made) throw WallpaperRenderError::noShader(name + ": " + error);
    pipelines_.emplace(name, made);
    return made;
}

std::filesystem::path WallpaperRenderer::write(const Image& picture, const std::filesystem::path& url) {
    std::filesystem::path out = url;
    // The extension is replaced whatever it was: "sea.jpg" and "sea" both become "sea.png".
    // Callers need the returned path, as it may not be the one they passed.
    out.replace_extension(".png");
    auto bytes = encode(picture, WallpaperImageType::png);
    if (!bytes) throw WallpaperRenderError::encode();
    platform::FileManager().atomicWrite(out, *bytes);
    return out;
}

std::optional<std::vector<std::uint8_t>> WallpaperRenderer::encode(const Image& picture, WallpaperImageType type,
                                                                   std::optional<double> quality) {
    double q = quality.value_or(0.9);
    // Written as a negation so that NaN, which fails every comparison, gets in here and becomes
    // 0.9. Otherwise 1.7 becomes 1 and -1 becomes 0. Only HEIC uses the quality.
    if (!(q >= 0 && q <= 1)) q = std::isnan(q) ? 0.9 : std::clamp(q, 0.0, 1.0);
    std::vector<std::uint8_t> bytes;
    if (type == WallpaperImageType::heic) {
        bytes = platform::encodeHEIC(picture, q);
    } else {
        // Grainy pictures barely compress: the fast settings cost a little size and save most of
        // the time, and an opaque picture needs no alpha. The rows are deflated in pieces on the
        // cores given. (Entropy coding alone is no faster on a smooth painting, and far larger.)
        platform::PNGEncodeOptions options;
        options.compressionLevel = 1;
        options.upFilterOnly = true;
        options.opaque = true;
        // Checks the alpha byte of each pixel and stops at the first that isn't 255, so one
        // slightly transparent pixel is enough to keep the alpha channel. Pictures from image()
        // pass, as their alpha was set to 255.
        for (std::size_t i = 3; i < picture.bytes().size() && options.opaque; i += 4) options.opaque = picture.bytes()[i] == 255;
        bytes = platform::encodePNG(picture, options);
    }
    // The encoders report failure as an empty result, which becomes nullopt here; write() turns
    // that into an encode error.
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::vector<PaletteColor> WallpaperRenderer::samples(const Image& picture) { return LockArt::opaqueSamplesOf(picture); }

ImageRef WallpaperRenderer::blurred(const Image& picture) { return LockArt::blur(picture); }

}  // namespace tolvin
