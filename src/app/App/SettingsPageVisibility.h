#pragma once
// Live previews on the settings window's pages pause while their page is hidden: the window says
// which page shows, and each registered preview is told when its page shows or hides.
#include <cstddef>
#include <memory>
#include <optional>

#include "core/Settings/SettingsPage.h"

namespace tolvin {

// A live preview on a settings page: told when its page shows or hides.
class SettingsPageVisibilityAware {
public:
    virtual ~SettingsPageVisibilityAware() = default;
    virtual SettingsPage settingsPage() const = 0;
    virtual void settingsPageVisibilityChanged() = 0;
};

namespace SettingsPageVisibility {
// Registers a preview (held weakly).
void add(const std::shared_ptr<SettingsPageVisibilityAware>& view);
std::size_t awareCount();
// Tells every registered preview on `page`.
void changed(SettingsPage page);
// Whether the preview's page is the one the window shows.
bool isOnShowingPage(const SettingsPageVisibilityAware& view);
// Set by the pages area.
void setShowingPage(std::optional<SettingsPage> page);
}  // namespace SettingsPageVisibility

}  // namespace tolvin
