#pragma once
// Folded sections of less-used settings, the modifier that opens a folded block for a search
// jump, card notes, the alert dot and the one-line banner of a settings page.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/SettingsKit/SettingsKit.h"
#include "core/Settings/SettingsPage.h"

namespace tolvin {

enum class CardNoteTone { plain, warning, problem };

// The anchors of a page that sit inside folded sections (worked out from the search catalogue).
std::set<std::string, std::less<>> advancedAnchors(SettingsPage page);

// A header that folds its content; closed when made, never stored. A jump to one of the page's
// folded anchors opens it at once.
View AdvancedSection(SettingsPage page, const std::string& title, std::optional<std::string> anchor,
                     std::function<View()> content);
View DisclosureHeader(const std::string& title, bool open, std::function<void()> action);
// Opens `open` (without animation) when the navigator's pending scroll names one of `anchors`
// while `page` shows: on each change of the pending scroll, and when the view appears.
View opensForJump(const View& view, SettingsPage page, std::set<std::string, std::less<>> anchors, Binding<bool> open);

View CardNote(const std::string& text, CardNoteTone tone = CardNoteTone::plain);
View AlertDot();
View SettingsBanner(const std::string& symbol, const std::string& text, std::optional<std::string> info,
                    const std::string& actionTitle, std::function<void()> action, std::function<void()> dismiss);

}  // namespace tolvin
