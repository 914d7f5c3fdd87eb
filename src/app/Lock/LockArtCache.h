#pragma once
// The process-wide tables that process each cover image once: processing shared while it
// runs, the last three results, the last three images that could not be processed, and the
// flat-colour art of the last four tones. Images are matched by their never-reused identity,
// never by address or content. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/Lock/LockArt.h"
#include "platform/runtime/Task.h"

namespace tolvin {

using LockArtRef = std::shared_ptr<const LockArt>;

// One processing of one image, shared by everyone who asks while it runs.
class LockArtJob {
public:
    bool isFinished() const { return finished_; }
    // The art, or none when the image had no bitmap (valid once finished).
    const std::optional<std::pair<LockArtRef, int>>& result() const { return result_; }
    // Runs `fn` on the main loop once the job has finished (posted at once when it has).
    void whenFinished(std::function<void()> fn);

private:
    friend class LockArtCache;
    void finish(std::optional<std::pair<LockArtRef, int>> result);
    std::uint64_t identity_ = 0;
    bool finished_ = false;
    std::optional<std::pair<LockArtRef, int>> result_;
    std::vector<std::function<void()>> waiters_;
    platform::TaskHandle task_;
};

class LockArtCache {
public:
    static constexpr std::size_t doneBound = 3, failedBound = 3, toneBound = 4;

    static std::shared_ptr<LockArtJob> process(const platform::ImageRef& image);
    static std::optional<std::pair<LockArtRef, int>> cached(const platform::ImageRef& image);
    static bool unusable(const platform::ImageRef& image);
    static LockArtRef tone(const PaletteColor& colour);

    using Processor = std::function<platform::Task<LockArt>(platform::ImageRef)>;

private:
    // Test seams (tests/support/LockSeams.h): how an image's bitmap is checked and how it is
    // processed; reset empties every table and restores the real processor.
    friend struct LockSeams;
    static void setProcessor(Processor processor);
    static void setBitmapCheck(std::function<bool(const platform::Image&)> check);
    static void reset();
    static std::size_t runningCount();
};

}  // namespace tolvin
