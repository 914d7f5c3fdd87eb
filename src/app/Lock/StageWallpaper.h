#pragma once
// The screen's desktop picture behind the lock stage: found through the workspace's desktop
// picture, read only where the lock screen may touch files, decoded as a thumbnail of at most 256
// pixels, blurred and sampled on the cover's 24 x 24 grid. Loads run on the worker pool, callers
// asking for the same picture share one, and the last result (also "none") is kept. Main thread.
//
//   if (auto w = StageWallpaper::cached(screen)) model.setWallpaper(*w);   // at once, if known
//   StageWallpaper::load(screen, [model](auto w) { model->setWallpaper(w); });   // later, main thread
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Lock/PaletteColor.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"

namespace tolvin {

struct StageWallpaper {
    struct Loaded {
        platform::ImageRef image;           // blurred, at most 256 pixels on its longer side
        std::vector<PaletteColor> samples;  // 576: the 24 x 24 grid, row by row
        std::uint64_t id = 0;               // tells pictures apart within one run
        bool operator==(const Loaded& o) const {
            return id == o.id && image == o.image && samples == o.samples;
        }
    };

    // The screen a picture is wanted for: its frame's size in points.
    struct Screen {
        platform::Size size;
    };

    static constexpr int thumbnailSide = 256;
    static constexpr double blurSigma = 12;

    struct Source {
        std::filesystem::path path;
        std::string key;
    };
    // The picture and its key, or none without a readable picture.
    static std::optional<Source> source(const Screen& screen);
    // False for files that need the user's consent or live on other volumes.
    static bool readable(const std::filesystem::path& path);
    // "<path>|<modified>|<w>x<h>": modified in seconds since 2001-01-01, shortest round-trip form.
    static std::string key(const std::filesystem::path& path, std::optional<double> modified, platform::Size screen);
    // Decoded (a regular file only), at most 256 pixels, blurred with clamped edges; none on failure.
    static platform::ImageRef blurred(const std::filesystem::path& path);
    // The 24 x 24 grid with the screen's shape centred and the rest in the picture's mean colour.
    static std::vector<PaletteColor> samples(const platform::Image& image, platform::Size screen);

    static std::optional<Loaded> cached(const Screen& screen);
    // `done` runs on the main loop with the result (at once when the key is cached); callers
    // asking for the same key while its load runs share it.
    static void load(const Screen& screen, std::function<void(const std::optional<Loaded>&)> done);

private:
    // Test seams (tests/support/LockSeams.h): where the desktop picture comes from (null: the
    // desktop's own), loads started on the worker pool, and forgetting the cache and the running load.
    friend struct LockSeams;
    static void setPicture(std::function<std::optional<std::filesystem::path>()> picture);
    static int loadsStarted();
    static void reset();
};

}  // namespace tolvin
