#pragma once
// Fetches the cover of the song in a reading (Music hands over the bytes through a script,
// Spotify an https address, a browser tab an address fetched under the bridge's rules), decodes
// it as a thumbnail no longer than 1024 pixels, and derives a readable tint from its average
// colour. Holds no state of its own; every failure is "no cover".
#include <functional>
#include <memory>
#include <optional>

#include "app/Media/AppleScriptRunner.h"
#include "core/Media/PlaybackModel.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class ArtworkLoader {
public:
    struct Loaded {
        platform::ImageRef image;  // scale 1: its size in points is its pixel size
        platform::Color tint;
    };
    struct Bitmap {
        platform::ImageRef image;
    };
    struct RGB {
        double r = 0, g = 0, b = 0;
        bool operator==(const RGB&) const = default;
    };

    // Fetches bytes at an address; absent on any failure. Runs on the main thread.
    using Fetch = std::function<platform::Task<std::optional<platform::Data>>(platform::URL)>;

    static constexpr int maxSide = 1024;

    // The standard cover fetch: the shared network client with the image byte limit.
    static Fetch sharedClientFetch();
    // A browser tab's cover: the guarded fetch of any public https image (HTTPClient::browserArtwork).
    static Fetch browserArtFetch();

    // Spotify covers go through the shared network client (allowed hosts, https, the image byte
    // limit); browser covers through the guarded fetch.
    ArtworkLoader();
    ArtworkLoader(Fetch spotify, Fetch browser) : spotify_(std::move(spotify)), browser_(std::move(browser)) {}

    // Main thread; never throws (cancellation aside).
    platform::Task<std::optional<Loaded>> load(PlaybackSnapshot snapshot, std::shared_ptr<AppleScriptRunner> runner) const;

    // A reading whose cover address is still to come: not Music, and no track or no address.
    static bool awaitsURL(const PlaybackSnapshot& snapshot);

    platform::Task<std::optional<platform::Data>> imageData(PlaybackSnapshot snapshot,
                                                            std::shared_ptr<AppleScriptRunner> runner) const;
    // The oriented, fully decoded thumbnail of the bytes (pixel limits of the image layer apply).
    static std::optional<Bitmap> decode(const platform::Data& data, int maxSide);
    // The average stored colour of an image (alpha-weighted, no colour management); absent for an
    // image without any opaque pixel. Taken from the thumbnail: untrusted bytes are decoded once,
    // never at full size just for a colour.
    static std::optional<RGB> averageColor(const platform::Image& image);
    static platform::Color readableTint(const RGB& rgb);

    // Counts the waits on other threads (script, decode) while they last; the owning service
    // reports the sum as its pending work.
    void setPendingCounter(std::shared_ptr<int> counter) { pending_ = std::move(counter); }

private:
    Fetch spotify_;
    Fetch browser_;
    std::shared_ptr<int> pending_;
};

}  // namespace tolvin
