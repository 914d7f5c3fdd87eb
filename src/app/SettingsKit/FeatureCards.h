#pragma once
// Feature cards, anchors and symbol tiles. A feature card is the standard card of one feature on a
// settings page: hero with the switch, a preview, and options shown only while the switch is on.
// settingsAnchor marks the place of a searchable setting: a search jump scrolls to it and it
// glows for a moment.
#include <memory>
#include <optional>
#include <string>

#include "app/SettingsKit/SettingsKit.h"

namespace tolvin {

class SettingsNavigator;

// The window's navigator, for the views of its pages (absent elsewhere: plain views).
extern const ui::EnvironmentKey<std::shared_ptr<SettingsNavigator>> settingsNavigatorKey;

// The view with identity `anchor` (found by the page's scroll reader), glowing blue while the
// navigator highlights that anchor: in over 0.15 s, out over 0.6 s.
View settingsAnchor(const View& view, const std::string& anchor);

// With a switch: the hero and a card of the preview and, while on, the options (disclosed with
// the kit's spring, at once under reduce motion). Without: a header with badge and info button,
// the card (options always shown) and the summary as a footnote. `tint` is the caller's; the
// card does not draw with it.
View FeatureCard(const std::string& title, const std::string& summary, const std::string& symbol,
                 platform::Color tint, const std::string& anchor, std::optional<Binding<bool>> isOn,
                 std::optional<std::string> badge, const View& preview, const View& options);

// A hero glyph from 30 points on, a row tile below.
View SymbolTile(const std::string& symbol, double size);
// A dark tile with a white symbol under light, a light one with a black symbol under dark.
View HeroGlyph(const std::string& symbol, double size);

}  // namespace tolvin
