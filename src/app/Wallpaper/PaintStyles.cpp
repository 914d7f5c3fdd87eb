/*
 * Describes three paint styles as tables of textures and passes, and holds the one routine that
 * carries such a table out. `run` makes all the textures first, then walks the passes in order,
 * splitting each into bands and waiting for every command buffer. Passes name textures by index,
 * so table order is part of the contract: data moves from art and aura through the working
 * textures to the last entry, which is returned.
 */
#include "app/Wallpaper/PaintStyles.h"

#include "app/Wallpaper/WallpaperRenderError.h"

namespace tolvin::paint {

namespace gpu = platform::gpu;

namespace {
constexpr auto half4 = gpu::PixelFormat::rgba16Float;
constexpr auto float4 = gpu::PixelFormat::rgba32Float;
}  // namespace

const Style& swirl() {
    // These values are indices into the texture table below and must follow its order; the same
    // holds for the enums of the other two styles.
    enum { source, tensor, scratch, flow, strokes, output };
    // `source` closes the first pass as its `mipmapsAfter`, which goes with the mipmapped flag on
    // that texture. The two blur entries use one kernel with run 0 and then 1, going through
    // scratch and back to `tensor`, where the flow pass reads the result.
    static const Style style{
        {{"source", half4, Extent::paint, true},
         {"tensor", half4, Extent::paint},
         {"scratch", half4, Extent::paint},
         {"flow", half4, Extent::paint},
         {"strokes", half4, Extent::output},
         {"output", gpu::PixelFormat::rgba8Unorm, Extent::output}},
        {{"wallpaper_swirl_source", "source", {art, aura, source}, 0, 700000, Extent::paint, source},
         {"wallpaper_swirl_tensor", "tensor", {source, tensor}, 0, 0, Extent::paint},
         {"wallpaper_swirl_blur", "blur", {tensor, scratch}, 0, 700000, Extent::paint},
         {"wallpaper_swirl_blur", "blur", {scratch, tensor}, 1, 700000, Extent::paint},
         {"wallpaper_swirl_flow", "flow", {tensor, source, flow}, 0, 400000, Extent::paint},
         {"wallpaper_swirl_strokes", "strokes", {source, flow, strokes}, 0, 300000, Extent::output},
         {"wallpaper_cover_swirl", "light", {strokes, output}, 0, 2000000, Extent::output}}};
    return style;
}

const Style& watercolour() {
    enum { source, workA, workB, wash, paper, output };
    // The order matters because the work pictures are reused: the wash pass has to read B before
    // the blur overwrites it. The last pass then binds both the sharp wash and its blurred form in
    // B, next to the paper, which is made from no input texture.
    static const Style style{
        {{"source", half4, Extent::paint},
         {"work A", half4, Extent::paint},
         {"work B", half4, Extent::paint},
         {"wash", half4, Extent::paint},
         {"paper", gpu::PixelFormat::r16Float, Extent::output},
         {"output", gpu::PixelFormat::rgba8Unorm, Extent::output}},
        {{"wallpaper_wcol_source", "source", {art, aura, source}, 0, 600000, Extent::paint},
         // Four runs that ping-pong between the work pictures, leaving the result in B.
         {"wallpaper_wcol_bilateral", "bilateral", {source, workA}, 0, 600000, Extent::paint},
         {"wallpaper_wcol_bilateral", "bilateral", {workA, workB}, 1, 600000, Extent::paint},
         {"wallpaper_wcol_bilateral", "bilateral", {workB, workA}, 2, 600000, Extent::paint},
         {"wallpaper_wcol_bilateral", "bilateral", {workA, workB}, 3, 600000, Extent::paint},
         {"wallpaper_wcol_wash", "wash", {workB, wash}, 0, 600000, Extent::paint},
         // The blurred wash lands in B; the wash keeps its sharp form.
         {"wallpaper_wcol_blur", "blur", {wash, workA}, 0, 600000, Extent::paint},
         {"wallpaper_wcol_blur", "blur", {workA, workB}, 1, 600000, Extent::paint},
         {"wallpaper_wcol_paper", "paper", {paper}, 0, 2000000, Extent::output},
         {"wallpaper_cover_watercolour", "pigment", {source, wash, workB, paper, output}, 0, 900000, Extent::output}}};
    return style;
}

const Style& chrome() {
    enum { source, shape, scratch, output };
    // The shape and its scratch picture use 32-bit floats, where the other styles work in 16-bit.
    // The blur returns its result to `shape`, and the last pass reads that together with the
    // source.
    static const Style style{
        {{"source", half4, Extent::paint, true},
         {"shape", float4, Extent::paint},
         {"scratch", float4, Extent::paint},
         {"output", gpu::PixelFormat::rgba8Unorm, Extent::output}},
        {{"wallpaper_chrome_source", "source", {art, aura, source}, 0, 700000, Extent::paint, source},
         {"wallpaper_chrome_shape", "shape", {source, shape}, 0, 700000, Extent::paint},
         {"wallpaper_chrome_blur", "blur", {shape, scratch}, 0, 700000, Extent::paint},
         {"wallpaper_chrome_blur", "blur", {scratch, shape}, 1, 700000, Extent::paint},
         {"wallpaper_cover_chrome", "light", {source, shape, output}, 0, 800000, Extent::output}}};
    return style;
}

// `record` is taken by value, so the row and run written into it below never reach the caller's
// copy.
std::shared_ptr<gpu::Texture> run(PaintPasses& passes, const Style& style, const PaintCanvas& canvas,
                                  PaintRecord record, const std::shared_ptr<gpu::Texture>& art,
                                  const std::shared_ptr<gpu::Texture>& aura) {
    auto width = [&](Extent e) { return e == Extent::paint ? canvas.paintWidth : canvas.width; };
    auto height = [&](Extent e) { return e == Extent::paint ? canvas.paintHeight : canvas.height; };

    std::vector<gpu::TextureDescriptor> wanted;
    for (const Texture& t : style.textures) {
        auto d = gpu::TextureDescriptor::texture2D(t.format, width(t.size), height(t.size), t.mipmapped);
        d.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
        d.storageMode = gpu::StorageMode::privateStorage;
        wanted.push_back(d);
    }
    const std::vector<std::shared_ptr<gpu::Texture>> made = passes.device().makeTextures(wanted);
    // Checked before any pass is encoded; the shared index lets the error give the size of the
    // texture that failed.
    for (std::size_t i = 0; i < made.size(); ++i)
        if (!made[i]) throw WallpaperRenderError::gpu(WallpaperRenderError::outOfMemory(wanted[i].width, wanted[i].height));
    for (std::size_t i = 0; i < made.size(); ++i) made[i]->setLabel(passes.name() + " " + style.textures[i].label);
    // Negative indices stand for the caller's pictures and the rest for the style's own: swirl's
    // {art, aura, source} is {-2, -1, 0}, which binds art, aura and made[0] at slots 0, 1 and 2.
    auto bound = [&](int i) { return i == paint::art ? art : i == paint::aura ? aura : made[std::size_t(i)]; };

    float& row = record[PaintCanvas::rowOffsetIndex];
    float& pass = record[PaintCanvas::passIndex];
    for (const Pass& p : style.passes) {
        // Fetched pass by pass, unlike the oil renderer, which gets all of its pipelines first. A
        // kernel missing late in the table therefore throws after earlier passes have run on the
        // working textures.
        const auto pipeline = passes.pipeline(p.function);
        const int columns = width(p.extent), total = height(p.extent);
        // A budget of 0 makes `rows` equal to the full height, as in swirl's tensor pass.
        // Otherwise the canvas turns the budget into rows, and is told whether the pass covers the
        // output or the painting.
        const int rows = p.budget > 0 ? canvas.rows(p.budget, p.extent == Extent::output) : total;
        // Set once for all bands of the pass; watercolour's four bilateral entries send 0 to 3
        // here.
        pass = float(p.run);
        for (const PaintCanvas::Band& band : PaintCanvas::bands(total, rows)) {
            row = float(band.start);
            auto commands = passes.queue().makeCommandBuffer();
            auto encoder = commands ? commands->makeComputeCommandEncoder() : nullptr;
            if (!encoder) throw WallpaperRenderError::gpu("no command buffer");
            commands->setLabel(passes.name() + " " + p.label);
            encoder->setComputePipelineState(pipeline);
            for (std::size_t slot = 0; slot < p.textures.size(); ++slot) encoder->setTexture(bound(p.textures[slot]), int(slot));
            encoder->setBytes(record.data(), sizeof record, 0);
            dispatchGrid(*encoder, *pipeline, columns, band.count);
            encoder->endEncoding();
            PaintPasses::finish(*commands, p.label);
        }
        row = 0;
        pass = 0;
        // Waits until the last band is done, since the smaller levels are derived from the whole
        // top level, and comes before the next pass can read them.
        if (p.mipmapsAfter >= 0) passes.mipmaps(made[std::size_t(p.mipmapsAfter)]);
    }
    // The picture returned is simply the last table entry, so a new working texture must be added
    // before `output`.
    return made.back();
}

}  // namespace tolvin::paint
