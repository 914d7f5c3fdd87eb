#pragma once
// Renders for the gallery's desktop cases, written at once in flat colours (the renderer has tests
// of its own): the desktop's picture is green, the gallery's previews and thumbnails amber.
#include <cstdint>
#include <filesystem>

#include "app/Wallpaper/WallpaperController.h"

namespace wallpaper_gallery_x11 {

inline constexpr std::uint32_t kPainted = 0x28a050, kAmber = 0xe0a030;

struct FlatRenderer final : tolvin::WallpaperController::Renderer {
    platform::Task<std::filesystem::path> renderFile(tolvin::WallpaperJob, int width, int height, std::filesystem::path url) override {
        platform::writePNG(*platform::Image::filled(width, height, platform::Color::hex(kPainted)), url.string());
        co_return url;
    }
    platform::Task<platform::ImageRef> render(tolvin::WallpaperJob, int width, int height) override {
        co_return platform::Image::filled(width, height, platform::Color::hex(kAmber));
    }
};

}  // namespace wallpaper_gallery_x11
