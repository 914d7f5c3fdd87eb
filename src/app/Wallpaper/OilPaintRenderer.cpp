/*
 * Paints a cover by running a fixed chain of compute kernels, each reading textures that earlier
 * ones wrote. The plan supplies the texture sizes, the uniform record and the rows per band;
 * `paint` then makes the working textures, fetches the pipelines and encodes the passes. The
 * uniform record is shared, mutable state: its row and axis entries are rewritten between
 * dispatches. Each command buffer is waited for before the next is made, so a failed pass throws
 * before later ones start.
 */
#include "app/Wallpaper/OilPaintRenderer.h"

#include <algorithm>

#include "app/Wallpaper/PaintPasses.h"
#include "app/Wallpaper/WallpaperRenderError.h"
#include "shaders/Wallpaper.h"

namespace tolvin {

namespace gpu = platform::gpu;

// `paint` addresses these by position, p[0] to p[6], so a changed order would run the wrong kernel
// with another pass's textures.
const char* const OilPaintRenderer::functions[7] = {
    "wallpaper_oil_source", "wallpaper_oil_tensor",  "wallpaper_oil_blur", "wallpaper_oil_orient",
    "wallpaper_oil_kuwahara", "wallpaper_oil_strokes", "wallpaper_cover_oil"};

OilPaintRenderer::OilPaintRenderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::CommandQueue> queue,
                                   std::shared_ptr<gpu::Library> library)
    : device_(std::move(device)), queue_(std::move(queue)), library_(std::move(library)) {}

std::shared_ptr<gpu::ComputePipelineState> OilPaintRenderer::pipeline(const std::string& function) {
    return cachedComputePipeline(*device_, *library_, lock_, pipelines_, function);
}

// `encode` may record several dispatches into the one encoder, as the blur does. A null command
// buffer leaves the encoder null too, so one check covers both. The call blocks in `finish` until
// the GPU is done.
template <class Encode>
void OilPaintRenderer::run(const char* pass, Encode&& encode) {
    auto commands = queue_->makeCommandBuffer();
    auto encoder = commands ? commands->makeComputeCommandEncoder() : nullptr;
    if (!encoder) throw WallpaperRenderError::gpu("no command buffer");
    commands->setLabel(std::string("Oil paint ") + pass);
    encode(*encoder);
    encoder->endEncoding();
    PaintPasses::finish(*commands, pass);
}

std::shared_ptr<gpu::Texture> OilPaintRenderer::paint(const std::shared_ptr<gpu::Texture>& art,
                                                      const std::shared_ptr<gpu::Texture>& aura, int width, int height,
                                                      std::uint32_t seed, float grain, const OilPaintLook& look,
                                                      OilPaintFraming framing) {
    const OilPaintPlan plan = OilPaintPlan::make(width, height, look, framing);
    // Without art the record is built for a 1 x 1 picture, so a missing cover never passes a zero
    // size.
    std::array<float, OilPaintPlan::uniformCount> uniforms =
        plan.uniforms(seed, double(grain), art ? art->width() : 1, art ? art->height() : 1);

    // The working pictures, in the order of their table; made and cleared together.
    constexpr std::uint32_t readWrite = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
    auto descriptor = [&](gpu::PixelFormat format, int w, int h) {
        auto d = gpu::TextureDescriptor::texture2D(format, w, h);
        d.usage = readWrite;
        d.storageMode = gpu::StorageMode::privateStorage;
        return d;
    };
    const int pw = plan.paintWidth, ph = plan.paintHeight, ow = plan.width, oh = plan.height;
    // Position ties each descriptor to its label and to the references below; keep the three in
    // step. The first four have the painting's size, the last two the output's.
    const std::vector<gpu::TextureDescriptor> wanted = {
        descriptor(gpu::PixelFormat::rgba16Float, pw, ph), descriptor(gpu::PixelFormat::rgba16Float, pw, ph),
        descriptor(gpu::PixelFormat::rgba16Float, pw, ph), descriptor(gpu::PixelFormat::rg16Float, pw, ph),
        descriptor(gpu::PixelFormat::rgba16Float, ow, oh), descriptor(gpu::PixelFormat::rgba8Unorm, ow, oh)};
    std::vector<std::shared_ptr<gpu::Texture>> made = device_->makeTextures(wanted);
    for (std::size_t i = 0; i < made.size(); ++i)
        if (!made[i]) throw WallpaperRenderError::gpu(WallpaperRenderError::outOfMemory(wanted[i].width, wanted[i].height));
    const char* const labels[6] = {"Oil source", "Oil tensor", "Oil scratch", "Oil orientation", "Oil strokes",
                                   "Oil output"};
    for (std::size_t i = 0; i < made.size(); ++i) made[i]->setLabel(labels[i]);
    const auto &source = made[0], &tensor = made[1], &scratch = made[2], &orientation = made[3], &strokes = made[4],
               &output = made[5];

    // Every pipeline before any pass: a missing one stops the painting before anything is drawn.
    std::shared_ptr<gpu::ComputePipelineState> p[7];
    for (int i = 0; i < 7; ++i) p[i] = pipeline(functions[i]);

    // `row` and `axis` refer into the record itself, so assigning to them changes what the next
    // setBytes sends.
    float& row = uniforms[OilPaintPlan::rowOffsetIndex];
    float& axis = uniforms[OilPaintPlan::blurAxisIndex];
    // This compares sizes only; the order of the fields must be kept in step by hand.
    static_assert(sizeof(shaders::OilPaintUniforms) == sizeof(uniforms));
    // List order decides the slot: {art, aura, source} binds art at 0, aura at 1 and source at 2.
    auto dispatch = [&](gpu::ComputeCommandEncoder& e, const std::shared_ptr<gpu::ComputePipelineState>& pipeline,
                        std::initializer_list<std::shared_ptr<gpu::Texture>> textures, int columns, int rows) {
        e.setComputePipelineState(pipeline);
        int slot = 0;
        for (const auto& t : textures) e.setTexture(t, slot++);
        e.setBytes(uniforms.data(), sizeof uniforms, 0);
        dispatchGrid(e, *pipeline, columns, rows);
    };
    // The thread grid of each band starts again at zero, so the kernel needs `row` to find its
    // place: for a band starting at 300, thread row 5 stands for picture row 305.
    auto banded = [&](const char* pass, int index, std::initializer_list<std::shared_ptr<gpu::Texture>> textures,
                      int columns, int total, int rows) {
        for (const OilPaintPlan::Band& band : OilPaintPlan::bands(total, rows)) {
            row = float(band.start);
            run(pass, [&](gpu::ComputeCommandEncoder& e) { dispatch(e, p[index], textures, columns, band.count); });
        }
    };

    banded("source", 0, {art, aura, source}, pw, ph, plan.sourceRows);
    // The last band leaves its start here, and the next three passes cover the whole picture, so
    // it must go back to zero.
    row = 0;
    run("tensor", [&](gpu::ComputeCommandEncoder& e) { dispatch(e, p[1], {source, tensor}, pw, ph); });
    // One direction goes into scratch and the other back, so the result ends in `tensor` and no
    // dispatch reads the texture it writes. Both share an encoder, which relies on setBytes taking
    // the record's values at the call.
    run("blur", [&](gpu::ComputeCommandEncoder& e) {
        axis = 0;
        dispatch(e, p[2], {tensor, scratch}, pw, ph);
        axis = 1;
        dispatch(e, p[2], {scratch, tensor}, pw, ph);
    });
    run("orient", [&](gpu::ComputeCommandEncoder& e) { dispatch(e, p[3], {tensor, source, orientation}, pw, ph); });
    // `tensor` is reused here for the filtered picture. That works only after "orient" has read
    // the blurred tensor, and the strokes below then read the picture from it.
    banded("kuwahara", 4, {source, orientation, tensor}, pw, ph, plan.kuwaharaRows);
    banded("strokes", 5, {tensor, orientation, strokes}, ow, oh, plan.strokeRows);
    banded("light", 6, {strokes, output}, ow, oh, plan.outputRows);
    return output;
}

}  // namespace tolvin
