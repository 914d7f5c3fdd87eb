#pragma once
// The word atlas and the emoji sheet as GPU textures, made on the main thread once per upload.
#include <memory>

#include "core/Lyrics/GlyphAtlas.h"
#include "platform/gpu/Device.h"

namespace tolvin::atlas_textures {

// R8, width x height, shader read, shared storage, filled with the field; null when the device
// refuses the texture.
std::shared_ptr<platform::gpu::Texture> make(platform::gpu::Device& device, const GlyphAtlas& atlas);
// RGBA8 premultiplied; null for a sheet without cells (the caller uses a placeholder) or when
// the device refuses the texture.
std::shared_ptr<platform::gpu::Texture> make(platform::gpu::Device& device, const EmojiSheet& sheet);

}  // namespace tolvin::atlas_textures
