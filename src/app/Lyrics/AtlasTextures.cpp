/*
 * Turns CPU-side glyph and emoji pixel buffers into shader-readable GPU textures; both overloads
 * share one upload helper and return null on failure, so callers must check the result.
 */
#include "app/Lyrics/AtlasTextures.h"

namespace tolvin::atlas_textures {
namespace {

namespace gpu = platform::gpu;

std::shared_ptr<gpu::Texture> filled(gpu::Device& device, gpu::PixelFormat format, int width, int height,
                                     const std::vector<std::uint8_t>& bytes, std::size_t bytesPerPixel) {
    // The sign checks come first because a negative int cast to size_t would turn huge. A 4x2 RGBA
    // image needs 32 bytes; surplus bytes are ignored.
    if (width <= 0 || height <= 0 || bytes.size() < std::size_t(width) * std::size_t(height) * bytesPerPixel) return nullptr;
    auto d = gpu::TextureDescriptor::texture2D(format, width, height);
    d.usage = gpu::TextureUsage::shaderRead;
    d.storageMode = gpu::StorageMode::shared;
    auto texture = device.makeTexture(d);
    if (!texture) return nullptr;
    // Rows are tightly packed, so the stride is width times pixel size, with no padding.
    if (!texture->replaceRegion(gpu::Region::make2D(0, 0, width, height), 0, bytes.data(), std::size_t(width) * bytesPerPixel))
        return nullptr;
    return texture;
}

}  // namespace

std::shared_ptr<gpu::Texture> make(gpu::Device& device, const GlyphAtlas& atlas) {
    return filled(device, gpu::PixelFormat::r8Unorm, atlas.width, atlas.height, atlas.pixels, 1);
}

std::shared_ptr<gpu::Texture> make(gpu::Device& device, const EmojiSheet& sheet) {
    // A sheet without cells gives null whatever its dimensions.
    if (sheet.cells.empty()) return nullptr;
    return filled(device, gpu::PixelFormat::rgba8Unorm, sheet.width, sheet.height, sheet.pixels, 4);
}

}  // namespace tolvin::atlas_textures
