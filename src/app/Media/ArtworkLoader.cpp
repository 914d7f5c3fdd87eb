/*
 * Turns a playback reading into a cover image and a tint. load() first awaits imageData(), which
 * picks a byte source by the reading's app, then hands the bytes to a worker pool job that runs
 * decode() and averageColor(), and finally puts the average through readableTint(). A stage
 * without a result passes on nullopt, while the two fetch functions here let a cancellation
 * through as an exception. The shared counter is raised around the script run and the decode, but
 * not around the address fetches.
 */
#include "app/Media/ArtworkLoader.h"

#include <algorithm>
#include <cmath>

#include "app/Network/HTTPClient.h"
#include "core/Network/HostPolicy.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

namespace {

platform::Task<std::optional<platform::Data>> fetchThroughSharedClient(platform::URL url) {
    try {
        auto client = HTTPClient::shared();
        auto response = co_await client->response(url, DownloadKind::image, {});
        co_return std::move(response.data);
    } catch (const platform::CancellationError&) {
        // Rethrown ahead of the catch-all, which would otherwise turn a cancelled load into a
        // finished one that found no cover.
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Any failure of the guarded fetch is simply no cover: nothing is retried, logged or shown.
platform::Task<std::optional<platform::Data>> fetchBrowserArt(platform::URL url) {
    try {
        auto client = HTTPClient::shared();
        co_return co_await client->browserArtwork(std::move(url));
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Raises the counter for as long as the object lives. It sits in a coroutine frame across a
// co_await, so the count also drops when the wait ends in an exception. A null counter makes it do
// nothing, and copying is barred because a copy would lower the count without having raised it.
struct Counting {
    std::shared_ptr<int> counter;
    explicit Counting(std::shared_ptr<int> c) : counter(std::move(c)) {
        if (counter) ++*counter;
    }
    ~Counting() {
        if (counter) --*counter;
    }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
};

}  // namespace

ArtworkLoader::ArtworkLoader() : spotify_(fetchThroughSharedClient), browser_(fetchBrowserArt) {}

ArtworkLoader::Fetch ArtworkLoader::sharedClientFetch() { return fetchThroughSharedClient; }
ArtworkLoader::Fetch ArtworkLoader::browserArtFetch() { return fetchBrowserArt; }

bool ArtworkLoader::awaitsURL(const PlaybackSnapshot& snapshot) {
    return snapshot.app != PlayerApp::music && (!snapshot.track || !snapshot.track->artworkURL);
}

// The task reads members after it has been suspended, so the loader must live until the task ends.
platform::Task<std::optional<platform::Data>> ArtworkLoader::imageData(PlaybackSnapshot snapshot,
                                                                       std::shared_ptr<AppleScriptRunner> runner) const {
    switch (snapshot.app) {
        case PlayerApp::music: {
            if (!runner) co_return std::nullopt;
            ScriptOutcome<std::optional<platform::Data>> outcome;
            {
                Counting counting(pending_);
                auto run = runner->run(PlayerScripts::musicArtworkScript(), true, PlayerScripts::parseArtwork);
                outcome = co_await std::move(run);
            }
            // Index 0 holds the parsed reply, the other alternative a script failure. A failure,
            // an absent reply and empty bytes all fall through to no cover.
            if (auto* bytes = std::get_if<0>(&outcome)) {
                if (*bytes && !(*bytes)->empty()) co_return std::move(**bytes);
            }
            co_return std::nullopt;
        }
        case PlayerApp::spotify:
        case PlayerApp::browser: {
            if (!snapshot.track || !snapshot.track->artworkURL) co_return std::nullopt;
            const Fetch& fetch = snapshot.app == PlayerApp::spotify ? spotify_ : browser_;
            // Calling an empty std::function would throw std::bad_function_call, so a loader built
            // without this fetch reports no cover instead.
            if (!fetch) co_return std::nullopt;
            auto data = co_await fetch(*snapshot.track->artworkURL);
            if (data && data->empty()) co_return std::nullopt;
            co_return data;
        }
    }
    co_return std::nullopt;
}

std::optional<ArtworkLoader::Bitmap> ArtworkLoader::decode(const platform::Data& data, int maxSide) {
    platform::ImageDecodeOptions options;
    options.maxPixelSize = maxSide;
    options.applyOrientation = true;
    auto result = platform::decodeImage(data, options);
    if (!result.image) return std::nullopt;
    return Bitmap{result.image};
}

std::optional<ArtworkLoader::RGB> ArtworkLoader::averageColor(const platform::Image& image) {
    // Sums of premultiplied bytes; dividing by the alpha sum gives the alpha-weighted average of
    // the stored colour, which for an opaque cover is the plain average.
    double r = 0, g = 0, b = 0, a = 0;
    const auto* p = image.pixels();
    // Both sides are widened before multiplying, so the product is not computed in int. The loop
    // relies on four bytes per pixel with no padding between rows.
    const std::size_t count = std::size_t(image.width()) * std::size_t(image.height());
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        r += p[0];
        g += p[1];
        b += p[2];
        a += p[3];
    }
    // Without any alpha the divisions below would be by zero. For example, an opaque red pixel
    // (255, 0, 0, 255) and a clear one (0, 0, 0, 0) sum to 255 for both red and alpha, giving pure
    // red rather than a darkened one.
    if (a <= 0) return std::nullopt;
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return RGB{clamp01(r / a), clamp01(g / a), clamp01(b / a)};
}

// Keeps the hue but forces saturation into 0.45 to 0.85 and brightness to at least 0.85. An
// average of (0.2, 0.1, 0.1) has saturation 0.5 and brightness 0.2, so only its brightness is
// raised, to 0.85. Below 0.12 saturation the hue says little, and raising it to 0.45 would give a
// grey cover a strong colour, so near-white is used.
platform::Color ArtworkLoader::readableTint(const RGB& rgb) {
    const auto hsb = platform::Color(rgb.r, rgb.g, rgb.b, 1).hsbComponents();
    if (hsb.saturation < 0.12) return platform::Color::white(0.92);
    return platform::Color::hsb(hsb.hue, std::clamp(hsb.saturation, 0.45, 0.85), std::max(hsb.brightness, 0.85), 1);
}

platform::Task<std::optional<ArtworkLoader::Loaded>> ArtworkLoader::load(PlaybackSnapshot snapshot,
                                                                         std::shared_ptr<AppleScriptRunner> runner) const {
    auto data = co_await imageData(std::move(snapshot), std::move(runner));
    if (!data) co_return std::nullopt;
    struct Decoded {
        std::optional<Bitmap> bitmap;
        std::optional<RGB> average;
    };
    // Decoding and averaging leave the main thread; the work runs to its end even when the
    // caller goes away (its answer is then dropped).
    auto work = [bytes = std::move(*data)]() {
        Decoded out;
        out.bitmap = decode(bytes, maxSide);
        if (out.bitmap) out.average = averageColor(*out.bitmap->image);
        return out;
    };
    Decoded decoded;
    {
        Counting counting(pending_);
        decoded = co_await platform::onQueue(platform::WorkerPool::shared(), std::move(work));
    }
    if (!decoded.bitmap) co_return std::nullopt;
    Loaded loaded;
    loaded.image = decoded.bitmap->image;
    // An image without an average still counts as a cover and is shown with a plain white tint.
    loaded.tint = decoded.average ? readableTint(*decoded.average) : platform::Color::white();
    co_return loaded;
}

}  // namespace tolvin
