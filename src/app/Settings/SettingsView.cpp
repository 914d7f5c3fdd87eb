#include "app/Settings/SettingsView.h"
#include "app/Extras/ExtrasSettingsSection.h"
#include "app/Extras/LyricsTranslator.h"
#include "app/Extras/TranslationSettingsCard.h"

#include "app/Settings/SettingsWindowNames.h"
#include "app/Settings/AdvancedSections.h"
#include "app/Settings/EqualizerSettingsSection.h"
#include "app/Settings/BrowserSettingsSection.h"
#include "app/Settings/CalendarWeatherSettingsSection.h"
#include "app/Settings/FeatureCards.h"
#include "app/Settings/GlowSettingsSection.h"
#include "app/Settings/HeadphonesSettingsSection.h"
#include "app/Island/HeadphoneViews.h"
#include "app/Settings/LockFlowSettingsSection.h"
#include "app/Settings/LyricsSettingsSection.h"
#include "app/Lyrics/LyricsStageSettings.h"
#include "app/Settings/SettingsNavigator.h"
#include "core/FaceUnlock/FaceUnlockAvailability.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Kit.h"

namespace tolvin {

SidebarHooks SettingsView::sidebarHooks() const {
    SidebarHooks hooks;
    hooks.status = [](SettingsPage page) -> std::optional<std::string> {
        if (page == SettingsPage::faceUnlock && !FaceUnlockAvailability::isShipping)
            return std::string(FaceUnlockAvailability::sidebarStatus);
        return std::nullopt;
    };
    hooks.openDiary = openDiary;
    return hooks;
}

double pendingScrollDelay(const std::string& anchor) {
    const auto& advanced = SettingsSearchEntry::advancedAnchors();
    return advanced.contains(anchor) || anchor == "general.permissions" ? 0.08 : 0.03;
}

View scrollToPending(std::function<View()> page, SettingsPage on, const std::shared_ptr<SettingsNavigator>& navigator) {
    std::weak_ptr<SettingsNavigator> weak = navigator;
    return ScrollViewReader([page, on, weak](const ScrollViewProxy& proxy) {
        return Component([page, on, weak, proxy] {
            auto nav = weak.lock();
            if (!nav) return page();
            const auto pending = nav->pendingScroll.get();
            const bool showing = nav->isShowing(on);
            const std::string anchor = pending && showing ? *pending : "";
            return page().task("scrollToPending:" + anchor, [weak, proxy, anchor]() -> platform::TaskHandle {
                if (anchor.empty()) return {};
                return platform::after(pendingScrollDelay(anchor), ui::weakAction(weak, [proxy, anchor](SettingsNavigator& nav) {
                    proxy.scrollTo(anchor, UnitPoint::top());
                    nav.pendingScroll.set(std::nullopt);
                }));
            });
        });
    });
}

namespace {

struct HeroText {
    const char* summary;
    const char* anchor;  // the catalogue's anchor for the hero itself, or null
};

HeroText heroText(SettingsPage page) {
    switch (page) {
        case SettingsPage::nowPlaying: return {"The player Vantor follows, what is on, the equalizer and the Listening Log.", nullptr};
        case SettingsPage::island: return {"The island at the top of the screen: its look, size, pages and what it shows.", nullptr};
        case SettingsPage::lockScreen: return {"The player, the cover and the lyrics while this computer is locked.", nullptr};
        case SettingsPage::faceUnlock: return {"Unlocks this computer when it sees your face. It is not ready yet.", "face.switch"};
        case SettingsPage::desktop: return {"Scenes and wallpapers on the desktop, drawn from the song that plays.", nullptr};
        case SettingsPage::lyrics: return {"Synced lyrics: how they look, where they show and in which language.", nullptr};
        case SettingsPage::glow: return {"A glow round the screen that moves with the music.", nullptr};
        case SettingsPage::headphones: return {"What the island shows when headphones connect, and how they look in the player.", nullptr};
        case SettingsPage::general: return {"The window's look, opening at login, permissions, updates and quitting.", nullptr};
    }
    return {"", nullptr};
}

}  // namespace

View SettingsPageHero(SettingsPage page) {
    const HeroText text = heroText(page);
    View hero;
    if (page == SettingsPage::faceUnlock && !FaceUnlockAvailability::isShipping) {
        // Announced only: the switch shows off and cannot be turned on.
        hero = SettingsHero(title(page), text.summary, std::string(symbol(page)), Binding<bool>::constant(false), std::string("Soon"),
                            std::nullopt, true);
    } else {
        hero = SettingsHero(title(page), text.summary, std::string(symbol(page)), std::nullopt);
    }
    hero = hero.accessibilityIdentifier("settings.hero." + std::string(rawValue(page)));
    return text.anchor ? settingsAnchor(hero, text.anchor) : hero;
}

View SettingsView::body(const std::shared_ptr<SettingsNavigator>& navigator) const {
    const SettingsPage page = fixedPage ? *fixedPage : navigator->page();
    auto content = [page, calendarWeather = calendarWeather, glow = glow, diaryCard = diaryCard] {
        std::vector<View> sections{SettingsPageHero(page)};
        if (page == SettingsPage::nowPlaying) {
            if (diaryCard) sections.push_back(diaryCard());
            // The equalizer's card, folded, once an equalizer has started.
            if (auto equalizer = Equalizer::current())
                sections.push_back(AdvancedSection(page, "Advanced", std::nullopt,
                                                   [equalizer] { return EqualizerSettingsSection{equalizer}.body(); }));
        }
        if (page == SettingsPage::island) {
            // One folded "Advanced": the calendar and weather first, then the browsers.
            const bool hasCalendarWeather = calendarWeather && calendarWeather->calendar && calendarWeather->weather;
            std::shared_ptr<BrowserSettingsSource> browser = BrowserNowPlaying::current();
            if (hasCalendarWeather || browser)
                sections.push_back(AdvancedSection(page, "Advanced", std::nullopt, [calendarWeather, hasCalendarWeather, browser] {
                    std::vector<View> parts;
                    if (hasCalendarWeather)
                        parts.push_back(CalendarWeatherSettingsSection(calendarWeather->calendar, calendarWeather->weather));
                    if (browser) parts.push_back(BrowserSettingsSection{browser}.body());
                    return parts.size() == 1 ? parts.front() : VStack(HorizontalAlignment::leading, 20, std::move(parts));
                }));
        }
        if (page == SettingsPage::glow && glow) {
            sections.push_back(GlowSettingsSection{glow}.body());
            sections.push_back(AdvancedSection(page, "Advanced", std::nullopt, [glow] { return GlowMoreSection{glow}.body(); }));
        }
        if (page == SettingsPage::headphones) sections.push_back(HeadphonesSettingsSection{HeadphoneLookStore::shared()}.body());
        if (page == SettingsPage::lockScreen) {
            sections.push_back(LockFlowSettingsSection{LockSettings::shared()}.body());
            sections.push_back(
                AdvancedSection(page, "Advanced", std::nullopt, [] { return LockFlowMoreSection{LockSettings::shared()}.body(); }));
        }
        if (page == SettingsPage::lyrics) {
            // The language list sits in the section's "Customise".
            sections.push_back(LyricsSettingsSection{LyricsStageSettings::shared(), nullptr}.body());
            sections.push_back(LyricTranslationSection());
            sections.push_back(LyricCardSection());
        }
        return SettingsPageScroll(title(page), std::move(sections));
    };
    return scrollToPending(content, page, navigator).environment(settingsNavigatorKey, navigator);
}

}  // namespace tolvin
