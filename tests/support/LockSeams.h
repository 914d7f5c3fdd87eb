#pragma once
// The lock screen's process-wide caches, as tests set them up and look at them: the cover art
// processor, the stage's desktop picture and the flowing-colours pipeline's device.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/Lock/LivingCover.h"
#include "app/Lock/LockArtCache.h"
#include "app/Lock/StageWallpaper.h"

namespace tolvin {

struct LockSeams {
    static void setArtProcessor(LockArtCache::Processor processor) { LockArtCache::setProcessor(std::move(processor)); }
    static void setArtBitmapCheck(std::function<bool(const platform::Image&)> check) {
        LockArtCache::setBitmapCheck(std::move(check));
    }
    // Empties every table and restores the real processor.
    static void resetArt() { LockArtCache::reset(); }
    static std::size_t artRunning() { return LockArtCache::runningCount(); }

    static void setWallpaperPicture(std::function<std::optional<std::filesystem::path>()> picture) {
        StageWallpaper::setPicture(std::move(picture));
    }
    static int wallpaperLoads() { return StageWallpaper::loadsStarted(); }
    static void resetWallpaper() { StageWallpaper::reset(); }

    static void setLivingCoverGPU(std::function<LivingCoverGPU()> provider) {
        LivingCoverPipelineSeam::setGPU(std::move(provider));
    }
    static int livingCoverBuilds() { return LivingCoverPipelineSeam::buildsStarted(); }
    static void resetLivingCover() { LivingCoverPipelineSeam::reset(); }
};

}  // namespace tolvin
