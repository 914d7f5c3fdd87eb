/*
 * Keeps one process-wide list of weakly held previews and the page now showing, drops dead entries
 * as the list is used, and passes page changes to the previews on that page.
 */
#include "app/App/SettingsPageVisibility.h"

#include <algorithm>
#include <vector>

namespace tolvin {

namespace SettingsPageVisibility {
namespace {
struct Registry {
    std::vector<std::weak_ptr<SettingsPageVisibilityAware>> aware;
    std::optional<SettingsPage> showing;
};
Registry& registry() {
    static Registry r;
    return r;
}
void prune() {
    auto& a = registry().aware;
    a.erase(std::remove_if(a.begin(), a.end(), [](const auto& w) { return w.expired(); }), a.end());
}
}  // namespace

void add(const std::shared_ptr<SettingsPageVisibilityAware>& view) {
    prune();
    // Duplicates are kept, so a preview added twice is told twice.
    if (view) registry().aware.push_back(view);
}
std::size_t awareCount() {
    prune();
    return registry().aware.size();
}
void changed(SettingsPage page) {
    prune();
    // A copy: a preview may register another while it is told.
    auto aware = registry().aware;
    for (const auto& w : aware)
        if (auto v = w.lock(); v && v->settingsPage() == page) v->settingsPageVisibilityChanged();
}
// With no page showing, the empty optional equals no page and this is false.
bool isOnShowingPage(const SettingsPageVisibilityAware& view) { return registry().showing == view.settingsPage(); }
// Tells nobody; notifying is left to changed.
void setShowingPage(std::optional<SettingsPage> page) { registry().showing = page; }
}  // namespace SettingsPageVisibility

}  // namespace tolvin
