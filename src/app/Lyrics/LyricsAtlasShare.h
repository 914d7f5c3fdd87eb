#pragma once
// Scenes showing the same song share its atlas and word measurements. The last four builds of
// each kind stay as running or finished builds; a request is answered by the newest build of
// the same song, face, family and lyrics that covers its words, and otherwise starts a build
// that replaces the smaller ones it covers. Main thread only; the work runs on the worker pool
// and every result comes back on the main loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Lyrics/GlyphAtlasBuild.h"
#include "core/Lyrics/Lyrics.h"

namespace tolvin {

// A build every asker of it receives, once, on the main loop.
template <class T>
class SharedBuild {
public:
    using Done = std::function<void(const std::shared_ptr<const T>&)>;
    bool isDone() const { return result_ != nullptr; }
    const std::shared_ptr<const T>& result() const { return result_; }
    // Called on a later turn of the main loop when the build ends, or on the next turn when it has.
    void whenDone(Done done);
    // Main thread: the result arrives.
    void finish(std::shared_ptr<const T> result);

private:
    std::shared_ptr<const T> result_;
    std::vector<Done> waiting_;
};

class LyricsAtlasShare {
public:
    static constexpr std::size_t capacity = 4;

    struct Key {
        std::string song;
        std::string face;
        std::string font;
        friend bool operator==(const Key&, const Key&) = default;
    };
    using AtlasBuild = SharedBuild<GlyphAtlas>;
    using SizesBuild = SharedBuild<glyph_atlas::Sizes>;

    static std::shared_ptr<AtlasBuild> atlas(const AtlasKeySet& words, const std::string& song, const Lyrics& lyrics,
                                             GlyphAtlas::Face face, LyricsFont font);
    // Always measured in the text face, whatever face the caller draws with.
    static std::shared_ptr<SizesBuild> measure(const AtlasKeySet& words, const std::string& song, const Lyrics& lyrics,
                                               LyricsFont font);

    // The builds held now, oldest first (for inspection).
    static std::vector<Key> atlasKeys();
    static std::vector<Key> sizeKeys();
    // Builds still working on the worker pool, those pushed out of the lists included.
    static int running();
    // Drops both lists; running builds still end and answer their askers.
    static void forgetAll();
};

}  // namespace tolvin
