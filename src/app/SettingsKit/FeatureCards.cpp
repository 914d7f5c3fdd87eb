/*
 * Builds the feature cards of the settings pages, their symbol tiles and the glow that marks a
 * search hit. FeatureCard takes one of two layouts, by whether it is given a switch binding, and
 * passes the result through settingsAnchor, which gives it an identity and a blue background. That
 * background follows the navigator found in the environment at build time. SymbolTile chooses a
 * glyph by size, and HeroGlyph draws the larger one.
 */
#include "app/SettingsKit/FeatureCards.h"

#include "app/SettingsKit/SettingsWindowNames.h"
#include "app/SettingsKit/SettingsKitSupport.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "platform/ui/Shape.h"

namespace tolvin {

const EnvironmentKey<std::shared_ptr<SettingsNavigator>> settingsNavigatorKey{nullptr};

View settingsAnchor(const View& view, const std::string& anchor) {
    // The environment is read in the component's own build, so the anchor's glow is one lasting
    // component around the view.
    return Component([view, anchor] {
               // Without an environment or a navigator `lit` is false, and the view is drawn with
               // no visible glow.
               const Environment* env = platform::ui::detail::buildEnvironment();
               auto nav = env ? env->get(settingsNavigatorKey) : nullptr;
               const bool lit = nav && nav->highlighted.get() == std::optional<std::string>(anchor);
               // This runs at each build while the anchor is lit, so one highlight can report
               // itself more than once.
               if (lit) nav->highlightShown(anchor);
               const double glow = animated(lit ? 0.16 : 0.0, Animation::easeOut(lit ? 0.15 : 0.6));
               Color blue = SettingsInk::blue;
               blue.a = glow;
               // The background stays in place at zero alpha too, so the fade out still has a
               // shape to run on once the highlight ends.
               return view.background(RoundedRectangle(17, RoundedCornerStyle::continuous).fill(blue).padding(-4));
           })
        .id(anchor);
}

View FeatureCard(const std::string& title, const std::string& summary, const std::string& symbol, Color /*tint*/,
                 const std::string& anchor, std::optional<Binding<bool>> isOn, std::optional<std::string> badge,
                 const View& preview, const View& options) {
    View card;
    if (isOn) {
        // A lasting component: a change inside the options redraws that change alone.
        card = Component([=] {
            // With reduce motion the hero gets the plain binding; with no environment at all it
            // gets the animated one.
            const Environment* e = platform::ui::detail::buildEnvironment();
            // Every change through the hero's switch runs in the disclose animation.
            Binding<bool> disclosing = e && e->reduceMotion ? *isOn : isOn->animation(SettingsMotion::disclose);
            const bool on = isOn->get();
            // Switched off with no preview the card would hold nothing: an empty padded box.
            if (!on && preview.isEmpty()) return VStack(HorizontalAlignment::leading, 10, {SettingsHero(title, summary, symbol, disclosing, badge)});
            // Switched off, the options give way to an empty view and the card keeps the preview
            // alone.
            return VStack(HorizontalAlignment::leading, 10,
                          {SettingsHero(title, summary, symbol, disclosing, badge),
                           SettingsCard({VStack(HorizontalAlignment::leading, 12, {preview, on ? options : View()})}, true)});
        });
    } else {
        std::vector<View> head{SettingsSectionHeader(title)};
        if (badge) head.push_back(SettingsBadge(*badge));
        head.push_back(SettingsInfoButton(title));
        card = VStack(HorizontalAlignment::leading, 7,
                      {HStack(VerticalAlignment::center, 6, std::move(head)),
                       SettingsCard({VStack(HorizontalAlignment::leading, 12, {preview, options})}, true),
                       SettingsFootnote(summary)});
    }
    return settingsAnchor(card, anchor);
}

View HeroGlyph(const std::string& symbol, double size) {
    return EnvironmentReader([symbol, size](const Environment& e) {
        const bool light = e.colorScheme == ColorScheme::light;
        // Radius and font scale with the size: at 40 points the corner radius is 10.8 and the
        // symbol 18.4.
        return ZStack({RoundedRectangle(0.27 * size, RoundedCornerStyle::continuous).fill(light ? Color(0, 0, 0, 0.82) : Color(1, 1, 1, 0.88)),
                       Symbol(symbol).font(Font::system(0.46 * size, FontWeight::semibold)).foregroundColor(light ? Color::white() : Color::black())})
            .frame(size, size)
            .accessibilityHidden();
    });
}

View SymbolTile(const std::string& symbol, double size) {
    return size >= 30 ? HeroGlyph(symbol, size) : RowTile(symbol, size);
}

}  // namespace tolvin
