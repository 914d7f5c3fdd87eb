/*
 * Lets several requests wait on one piece of glyph work instead of repeating it. Both entry points
 * form a key and go through shared(), which returns a listed build or starts one and lists it at
 * once, still unfinished. The worker computes the result without touching the lists and posts it
 * to the main queue, where finish() stores it and calls the waiting callbacks. The lists have no
 * lock, which is why they stay on the main thread; the running count is atomic because workers
 * lower it.
 */
#include "app/Lyrics/LyricsAtlasShare.h"

#include <algorithm>
#include <atomic>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

template <class T>
void SharedBuild<T>::whenDone(Done done) {
    if (!done) return;
    if (result_) {
        // Posted even though the result is there, so the callback does not run inside whenDone().
        // The lambda holds the result itself and does not need the build to live on.
        platform::mainQueue().async([result = result_, done = std::move(done)] { done(result); });
        return;
    }
    waiting_.push_back(std::move(done));
}

template <class T>
void SharedBuild<T>::finish(std::shared_ptr<const T> result) {
    result_ = std::move(result);
    // With result_ set first, a callback that calls whenDone() again gets a posted answer. Moving
    // the list out means the loop walks a vector that such a call cannot change.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& done : waiting) done(result_);
}

// The member bodies are in this .cpp, so each result type used elsewhere needs its instantiation
// here.
template class SharedBuild<GlyphAtlas>;
template class SharedBuild<glyph_atlas::Sizes>;

namespace {

template <class T>
struct Drawing {
    LyricsAtlasShare::Key key;
    Lyrics lyrics;
    AtlasKeySet words;
    std::shared_ptr<SharedBuild<T>> build;
};

std::atomic<int> runningBuilds{0};

template <class T>
std::vector<Drawing<T>>& list() {
    // One list per result type: atlases and measurements each have their own capacity and do not
    // push each other out.
    static std::vector<Drawing<T>> drawings;
    return drawings;
}

bool covers(const AtlasKeySet& held, const AtlasKeySet& asked) {
    // std::includes needs both sets sorted by AtlasKeyLess. Held {a, b, c} covers {a, c}, and an
    // empty request is covered by anything.
    return std::includes(held.begin(), held.end(), asked.begin(), asked.end(), AtlasKeyLess{});
}

template <class T, class Work>
std::shared_ptr<SharedBuild<T>> shared(const LyricsAtlasShare::Key& key, const Lyrics& lyrics, const AtlasKeySet& words,
                                       Work work) {
    auto& drawings = list<T>();
    for (auto it = drawings.rbegin(); it != drawings.rend(); ++it)
        if (it->key == key && it->lyrics == lyrics && covers(it->words, words)) return it->build;

    auto build = std::make_shared<SharedBuild<T>>();
    runningBuilds.fetch_add(1);
    // The lambda owns the build, so one dropped from the list still finishes. finish() needs the
    // main thread, which this call occupies, so the caller can register with whenDone() first.
    platform::WorkerPool::shared().async([build, words, work = std::move(work)] {
        auto result = std::make_shared<const T>(work(words));
        // Counted down before the answer is posted: whoever the answer wakes already reads the
        // count without this build.
        runningBuilds.fetch_sub(1);
        platform::mainQueue().async([build, result] { build->finish(result); });
    });
    // Lyrics are not compared, so builds for older lyrics of the same key go too. A new {a, b, c}
    // removes {a, b} but leaves {a, d}.
    std::erase_if(drawings, [&](const Drawing<T>& d) { return d.key == key && covers(words, d.words); });
    drawings.push_back({key, lyrics, words, build});
    while (drawings.size() > LyricsAtlasShare::capacity) drawings.erase(drawings.begin());
    return build;
}

template <class T>
std::vector<LyricsAtlasShare::Key> keysOf() {
    std::vector<LyricsAtlasShare::Key> out;
    for (const auto& d : list<T>()) out.push_back(d.key);
    return out;
}

}  // namespace

std::shared_ptr<LyricsAtlasShare::AtlasBuild> LyricsAtlasShare::atlas(const AtlasKeySet& words, const std::string& song,
                                                                      const Lyrics& lyrics, GlyphAtlas::Face face,
                                                                      LyricsFont font) {
    VANTOR_CHECK_MAIN_THREAD();
    Key key{song, GlyphAtlas::rawValue(face), lyrics_font::rawValue(font)};
    return shared<GlyphAtlas>(key, lyrics, words,
                              [face, font](const AtlasKeySet& w) { return glyph_atlas::build(w, face, font); });
}

std::shared_ptr<LyricsAtlasShare::SizesBuild> LyricsAtlasShare::measure(const AtlasKeySet& words,
                                                                        const std::string& song, const Lyrics& lyrics,
                                                                        LyricsFont font) {
    VANTOR_CHECK_MAIN_THREAD();
    // Measurements are not told apart by face, so scenes drawing in different faces share one.
    Key key{song, "", lyrics_font::rawValue(font)};
    return shared<glyph_atlas::Sizes>(key, lyrics, words, [font](const AtlasKeySet& w) {
        return glyph_atlas::measure(w, GlyphAtlas::Face::text, font);
    });
}

std::vector<LyricsAtlasShare::Key> LyricsAtlasShare::atlasKeys() { return keysOf<GlyphAtlas>(); }
std::vector<LyricsAtlasShare::Key> LyricsAtlasShare::sizeKeys() { return keysOf<glyph_atlas::Sizes>(); }

int LyricsAtlasShare::running() { return runningBuilds.load(); }

void LyricsAtlasShare::forgetAll() {
    VANTOR_CHECK_MAIN_THREAD();
    list<GlyphAtlas>().clear();
    list<glyph_atlas::Sizes>().clear();
}

}  // namespace tolvin
