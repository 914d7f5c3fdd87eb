/*
 * Settles which reading wins through ordered early returns; once the first two tests have passed,
 * both optionals hold a value and can be dereferenced freely.
 */
#include "core/Media/BrowserMerge.h"

namespace tolvin::BrowserMerge {

std::optional<PlaybackSnapshot> choose(const std::optional<PlaybackSnapshot>& app,
                                       const std::optional<PlaybackSnapshot>& browser) {
    if (!browser) return app;
    if (!app || app->state == PlaybackState::stopped || !app->track) return browser;
    if (browser->state == PlaybackState::playing) return browser;
    if (app->state == PlaybackState::playing) return app;
    return browser;
}

}  // namespace tolvin::BrowserMerge
