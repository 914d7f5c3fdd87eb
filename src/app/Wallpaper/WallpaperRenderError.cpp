/*
 * Words each kind of rendering error; the constructor passes message() to its base class before
 * any member exists, which is why it is static and takes both values as arguments.
 */
#include "app/Wallpaper/WallpaperRenderError.h"

namespace tolvin {

std::string WallpaperRenderError::message(Kind kind, const std::string& detail) {
    switch (kind) {
    case Kind::noShader: return "shader " + detail + " is missing";
    case Kind::gpu: return "the GPU failed: " + detail;
    case Kind::noMetal: return "Vulkan is not available";
    case Kind::encode: return "the picture could not be encoded";
    case Kind::noArtwork: return "Play something with a cover first";
    case Kind::noPhoto: return "That photo can't be read any more";
    }
    // Reached only by a value outside the enumerators.
    return detail;
}

std::string WallpaperRenderError::outOfMemory(int width, int height) {
    return "out of memory for " + std::to_string(width) + "\u00d7" + std::to_string(height);
}

}  // namespace tolvin
