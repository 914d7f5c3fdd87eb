/*
 * The desktop picture becomes a small blurred image and a set of colour samples for a given screen
 * size. A request first turns the current picture into a key, then tries the one cached result,
 * then joins a running load with that key, and only then starts a new one. Decoding, blurring and
 * sampling run on a worker, which touches none of the shared state. That state has no lock, so
 * callers belong on the main thread, where results are published.
 */
#include "app/Lock/StageWallpaper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/Lock/LockArt.h"
#include "core/Lock/CoverPalette.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Blur.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/workspace/DesktopPicture.h"

namespace tolvin {

namespace fs = std::filesystem;
using Loaded = StageWallpaper::Loaded;

namespace {

constexpr double since2001 = 978307200;  // seconds from 1970 to 2001-01-01
constexpr std::size_t largestFile = 64u << 20;

struct Running {
    std::string key;
    std::vector<std::function<void(const std::optional<Loaded>&)>> waiting;
};

struct State {
    // One entry only. The inner optional is empty when the load failed, so a bad file is not tried
    // again until its key changes.
    std::optional<std::pair<std::string, std::optional<Loaded>>> cache;
    std::shared_ptr<Running> running;
    int loads = 0;
    std::function<std::optional<fs::path>()> picture;
};

State& state() {
    // Allocated once and never destroyed, so late callbacks at process exit still find it.
    static State* s = new State();
    return *s;
}

std::optional<fs::path> desktopPicture() {
    if (state().picture) return state().picture();
    // The last values the desktop reported; nothing runs here once the watch has started.
    return platform::DesktopPictureWatch::shared()->current();
}

// Seconds since 2001, fraction included: an mtime of 978307260.5 gives 60.5. Nothing when stat
// fails.
std::optional<double> modified(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9 - since2001;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The file's bytes when it is a regular file: opened without blocking first, so a FIFO or a
// device never holds the load.
std::optional<std::vector<std::uint8_t>> readRegular(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor, so the size and type belong to the very file being read. A
    // file of exactly 64 MiB still passes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        std::size_t(st.st_size) > largestFile) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
    std::size_t got = 0;
    // A read may return less than asked, hence the loop. If the file has shrunk meanwhile, the
    // buffer is cut to what arrived.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace

// Judges the path's text alone, without touching the disk. Normalizing first means that
// "x/../Desktop/a.png" under home is refused as well, and the closing slash keeps a folder such as
// "Desktop2" from matching.
bool StageWallpaper::readable(const fs::path& raw) {
    if (raw.empty() || !raw.is_absolute()) return false;
    const std::string path = raw.lexically_normal().string();
    const std::string home = platform::paths::home().lexically_normal().string();
    for (const char* sub : {"Desktop", "Documents", "Downloads", "Library/Mobile Documents",
                            "Pictures/Photos Library.photoslibrary"})
        if (startsWith(path, home + "/" + sub + "/")) return false;
    // Other volumes: removable media, network mounts.
    for (const char* root : {"/media/", "/run/media/", "/mnt/"})
        if (startsWith(path, root)) return false;
    if (const auto runtime = platform::paths::runtimeDirectory())
        if (startsWith(path, runtime->lexically_normal().string() + "/gvfs/")) return false;
    return true;
}

// An edited file or another screen size gives a new key, and so a new load. For example
// "/a.png|750000001.0|2560x1440"; an unknown time is written as "0.0".
std::string StageWallpaper::key(const fs::path& path, std::optional<double> modified, platform::Size screen) {
    std::string date = "0.0";
    if (modified && std::isfinite(*modified)) {
        char buffer[64];
        auto r = std::to_chars(buffer, buffer + sizeof buffer, *modified);
        date.assign(buffer, r.ptr);
        if (date.find_first_of(".e") == std::string::npos) date += ".0";
    }
    const auto side = [](double v) {
        if (!std::isfinite(v)) return std::string("0");
        // Clamped because converting a double outside the integer's range is undefined; fractions
        // are cut off, so 1440.5 gives 1440.
        return std::to_string(std::int64_t(std::clamp(v, -1e15, 1e15)));
    };
    return path.string() + "|" + date + "|" + side(screen.width) + "x" + side(screen.height);
}

std::optional<StageWallpaper::Source> StageWallpaper::source(const Screen& screen) {
    auto path = desktopPicture();
    if (!path || !readable(*path)) return std::nullopt;
    // stat runs only after readable() has agreed, so a refused path is never touched.
    return Source{*path, key(*path, modified(*path), screen.size)};
}

platform::ImageRef StageWallpaper::blurred(const fs::path& path) {
    auto bytes = readRegular(path);
    if (!bytes) return nullptr;
    platform::ImageDecodeOptions options;
    options.maxPixelSize = thumbnailSide;
    auto decoded = platform::decodeImage(*bytes, options);
    if (!decoded) return nullptr;
    // The sigma is divided by the decoded image's scale: a scale of 2 halves it.
    return platform::gaussianBlur(*decoded.image, blurSigma / decoded.image->scale(), {.clampEdges = true});
}

std::vector<PaletteColor> StageWallpaper::samples(const platform::Image& image, platform::Size screen) {
    const LockArt::RowRange all{0, LockArt::grid};
    const PaletteColor mean = CoverPalette(LockArt::samplesOf(image, all), std::nullopt, 0).base;
    const double g = LockArt::grid;
    const double w = std::isfinite(screen.width) ? screen.width : 0;
    const double h = std::isfinite(screen.height) ? screen.height : 0;
    platform::Rect target;
    // The target is a centred band of the square grid with the screen's proportions. At 2560x1440
    // it has full width, 0.5625 of the height, and starts 0.21875 down; a portrait screen gets a
    // vertical band. The divisor of at least 1 covers a zero size.
    if (w >= h) {
        const double band = g * h / std::max(w, 1.0);
        target = {0, (g - band) / 2, g, band};
    } else {
        const double band = g * w / std::max(h, 1.0);
        target = {(g - band) / 2, 0, band, g};
    }
    return LockArt::samplesOf(image, all, target, platform::Color(mean.r, mean.g, mean.b, 1));
}

// Never starts a load. An empty answer means no usable picture, nothing cached for it, or a load
// that failed.
std::optional<Loaded> StageWallpaper::cached(const Screen& screen) {
    auto src = source(screen);
    const auto& cache = state().cache;
    if (!src || !cache || cache->first != src->key) return std::nullopt;
    return cache->second;
}

void StageWallpaper::load(const Screen& screen, std::function<void(const std::optional<Loaded>&)> done) {
    // The waiting callbacks are called without a check, and calling an empty std::function throws.
    if (!done) done = [](const std::optional<Loaded>&) {};
    State& s = state();
    auto src = source(screen);
    if (!src) return done(std::nullopt);
    // On a hit, as when there is no source, `done` runs before load() returns; otherwise it runs
    // later on the main queue.
    if (s.cache && s.cache->first == src->key) return done(s.cache->second);
    if (s.running && s.running->key == src->key) {
        s.running->waiting.push_back(std::move(done));
        return;
    }
    auto running = std::make_shared<Running>();
    running->key = src->key;
    running->waiting.push_back(std::move(done));
    s.running = running;
    s.loads += 1;
    const std::uint64_t id = std::hash<std::string>{}(src->key);
    platform::WorkerPool::shared().async([running, path = src->path, size = screen.size, id] {
        std::optional<Loaded> result;
        if (auto image = blurred(path)) result = Loaded{image, samples(*image, size), id};
        platform::mainQueue().async([running, result] {
            State& s = state();
            // A load for another key may have taken this place meanwhile, and it must stay there
            // for its own requests to join.
            if (s.running == running) s.running.reset();
            // Stored before the callbacks run, so one that calls load() again for the same key is
            // answered from the cache and does not add to the list being walked.
            s.cache.emplace(running->key, result);
            for (auto& f : running->waiting) f(result);
        });
    });
}

int StageWallpaper::loadsStarted() { return state().loads; }

// The picture override stays. A load under way keeps its own list alive, so its callers still get
// their answer.
void StageWallpaper::reset() {
    State& s = state();
    s.cache.reset();
    s.running.reset();
    s.loads = 0;
}

// An empty function goes back to the desktop's own picture.
void StageWallpaper::setPicture(std::function<std::optional<fs::path>()> picture) {
    state().picture = std::move(picture);
}

}  // namespace tolvin
