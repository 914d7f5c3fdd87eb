/*
 * Works out the opening page, the banner and the next selected search result purely from the
 * arguments, keeping no state.
 */
#include "core/Settings/SettingsNavigation.h"

#include <algorithm>

namespace tolvin::SettingsNavigation {

SettingsPage storedPage(const std::optional<std::string>& stored) {
    if (!stored) return SettingsPage::nowPlaying;
    return settingsPageNamed(*stored).value_or(SettingsPage::nowPlaying);
}

bool whatsNewDue(bool setupFinished, const std::optional<std::string>& seen, std::string_view release) {
    return setupFinished && (!seen || *seen != release);
}

std::optional<std::size_t> movedSelection(std::optional<std::size_t> current, long by, std::size_t count) {
    if (count == 0) return current;
    // A huge step (or a stale selection) saturates instead of overflowing.
    const long long n = static_cast<long long>(count);
    long long s;
    if (current) {
        // A stale selection counts as one past the end: with 5 results, Up from 9 starts at 5 and
        // lands on 4.
        long long from = static_cast<long long>(std::min<std::size_t>(*current, count));
        if (__builtin_add_overflow(from, static_cast<long long>(by), &s)) s = by > 0 ? n : 0;
    } else if (by <= 0) {
        if (__builtin_add_overflow(n, static_cast<long long>(by), &s)) s = 0;
    } else {
        s = static_cast<long long>(by) - 1;
    }
    // The clamp stops moves at both ends; count is at least 1 here, so the upper bound is never
    // negative.
    return static_cast<std::size_t>(std::clamp(s, 0LL, n - 1));
}

}  // namespace tolvin::SettingsNavigation
