/*
 * Keeps on-off settings in a cache over the defaults store, and loads the app's icon. The first
 * read of a key fills the cache and starts the store's observer; set() and refresh() update the
 * cache, then raise one counter if a value changed. As value() reads that counter, one change
 * rebuilds every reader.
 */
#include "app/SettingsKit/DefaultsSwitches.h"

#include <algorithm>
#include <cmath>

#include "platform/application/MainBundle.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

DefaultsSwitches& DefaultsSwitches::shared() {
    VANTOR_CHECK_MAIN_THREAD();
    static DefaultsSwitches* instance = new DefaultsSwitches(platform::UserDefaults::standard());
    return *instance;
}

DefaultsSwitches::DefaultsSwitches(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}

// The counter is read before the cache, so a cache hit subscribes the reader too. The first
// caller's fallback sticks: with nothing stored, a read with fallback true caches true, and a
// later read of that key with fallback false still returns true.
bool DefaultsSwitches::value(const std::string& key, bool fallback) {
    VANTOR_CHECK_MAIN_THREAD();
    (void)revision_.get();
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    bool v = defaults_->boolValue(key).value_or(fallback);
    cache_[key] = v;
    fallbacks_[key] = fallback;
    observeIfNeeded();
    return v;
}

void DefaultsSwitches::set(const std::string& key, bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(key, platform::PlistValue(on));
    if (auto it = cache_.find(key); it != cache_.end() && it->second == on) return;
    // The cache changes before the counter does, so woken readers find the new value; when the
    // store's own notice arrives, refresh() sees no difference and stays quiet.
    cache_[key] = on;
    revision_.set(revision_.peek() + 1);
}

platform::ui::Binding<bool> DefaultsSwitches::binding(const std::string& key, bool fallback) {
    VANTOR_CHECK_MAIN_THREAD();
    return platform::ui::Binding<bool>([this, key, fallback] { return value(key, fallback); },
                                       [this, key](bool on) { set(key, on); });
}

void DefaultsSwitches::observeIfNeeded() {
    if (observing_) return;
    observing_ = true;
    // Delivered on the main loop, after the change (also one the file watch brought in).
    std::weak_ptr<bool> alive = alive_;
    // The weak token turns a callback delivered after this object's end into a no-op.
    observer_ = defaults_->addObserver(
        [this, alive](const std::string&) {
            if (alive.lock()) refresh();
        },
        platform::mainExecutor());
}

void DefaultsSwitches::refresh() {
    VANTOR_CHECK_MAIN_THREAD();
    bool changed = false;
    for (auto& [key, cached] : cache_) {
        bool now;
        // A key no longer in the store goes back to its reader's fallback; one known only through
        // set() has none and counts as on.
        if (auto stored = defaults_->boolValue(key)) now = *stored;
        else if (auto it = fallbacks_.find(key); it != fallbacks_.end()) now = it->second;
        else now = true;
        if (now != cached) {
            cached = now;
            changed = true;
        }
    }
    if (changed) revision_.set(revision_.peek() + 1);
}

platform::ImageRef AppIcon::image(double size, double scale) {
    if (!std::isfinite(size) || size < 0) size = 0;
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    // 32 points at scale 2 give 64 pixels; size 0 still gives 1.
    int px = std::max(1, int(std::lround(size * scale)));
    // Read once; the shared icon itself is never resized.
    static const platform::ImageRef icon = [] {
        auto contents = platform::MainBundle::contentsDirectory();
        if (!contents) return platform::ImageRef();
        std::string name = "AppIcon";
        if (auto it = platform::MainBundle::info().find("CFBundleIconFile"); it != platform::MainBundle::info().end())
            if (auto s = it->second.asString(); s && !s->empty() && s->find('/') == std::string::npos) name = *s;
        // The length test comes first, as size() - 4 would wrap round for a shorter name.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".png") name += ".png";
        auto loaded = platform::loadImage((*contents / "Resources" / name).string());
        return loaded.image;
    }();
    // A failed load is kept in the static too, so later calls draw the clear image without trying
    // again.
    if (!icon) return platform::Image::filled(px, px, platform::Color(0, 0, 0, 0), scale);
    auto out = platform::resized(*icon, px, px);
    return out ? out->withScale(scale) : platform::Image::filled(px, px, platform::Color(0, 0, 0, 0), scale);
}

}  // namespace tolvin
