#pragma once
// The error of all wallpaper rendering: the renderer, the oil renderer and the paint passes.
// what() is the text the controller shows as its status.
#include <stdexcept>
#include <string>

namespace tolvin {

class WallpaperRenderError : public std::runtime_error {
public:
    enum class Kind { noShader, gpu, noMetal, encode, noArtwork, noPhoto };

    // "shader NAME is missing" (NAME may carry ": " and the compiler's message).
    static WallpaperRenderError noShader(const std::string& name) { return {Kind::noShader, name}; }
    // "the GPU failed: TEXT".
    static WallpaperRenderError gpu(const std::string& text) { return {Kind::gpu, text}; }
    static WallpaperRenderError noMetal() { return {Kind::noMetal, {}}; }
    static WallpaperRenderError encode() { return {Kind::encode, {}}; }
    static WallpaperRenderError noArtwork() { return {Kind::noArtwork, {}}; }
    static WallpaperRenderError noPhoto() { return {Kind::noPhoto, {}}; }

    Kind kind() const { return kind_; }
    // The payload of noShader and gpu; empty for the others.
    const std::string& detail() const { return detail_; }
    std::string description() const { return what(); }
    bool operator==(const WallpaperRenderError& o) const { return kind_ == o.kind_ && detail_ == o.detail_; }

    static std::string message(Kind kind, const std::string& detail);
    // "out of memory for 2560×1600".
    static std::string outOfMemory(int width, int height);

private:
    WallpaperRenderError(Kind kind, std::string detail)
        : std::runtime_error(message(kind, detail)), kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

}  // namespace tolvin
