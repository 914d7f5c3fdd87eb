/*
 * Keeps the id, title and symbol of each settings page in one table and answers lookups from it.
 * The simple getters go through info(), which uses the page's enum number as the row index.
 * settingsPageNamed works the other way: it folds a name to its letters and tries ids, then
 * titles, then aliases.
 */
#include "core/Settings/SettingsPage.h"

#include <utility>
#include <vector>

#include "core/Features/FeatureCatalog.h"
#include "core/Settings/SettingsText.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace {

struct PageInfo {
    std::string_view raw;
    std::string title;
    std::string_view symbol;
};

// Rows must stand in the order of the SettingsPage enum, because info() indexes by number:
// faceUnlock is 3 and takes the fourth row. The table is built on the first call and then kept, so
// the references and views handed out from it stay usable.
const std::array<PageInfo, 9>& infos() {
    static const std::array<PageInfo, 9> table = {{
        {"now-playing", "Now Playing", "music.note"},
        {"island", "Island", "capsule.fill"},
        {"lock-screen", "Lock Screen", "lock.fill"},
        {"face-unlock", settingstext::featureTitle(FeatureCatalog::faceUnlock), "faceid"},
        {"desktop", "Desktop", "menubar.dock.rectangle"},
        {"lyrics", "Lyrics", "quote.bubble.fill"},
        {"glow", settingstext::featureTitle(FeatureCatalog::beatGlow), "waveform"},
        {"headphones", "Headphones", "headphones"},
        {"general", "General", "gearshape.fill"},
    }};
    return table;
}

const PageInfo& info(SettingsPage page) { return infos()[static_cast<std::size_t>(page)]; }

// Letter keys that name a page by one of its areas.
const std::vector<std::pair<std::string_view, SettingsPage>>& aliases() {
    using P = SettingsPage;
    // Aliases are compared as written, without passing through letters(), so each must already be
    // spelled the way letters() returns it, such as "musicandlyrics".
    static const std::vector<std::pair<std::string_view, SettingsPage>> table = {
        {"home", P::nowPlaying},         {"now", P::nowPlaying},          {"player", P::nowPlaying},
        {"media", P::nowPlaying},        {"diary", P::nowPlaying},        {"listeninglog", P::nowPlaying},
        {"sound", P::nowPlaying},        {"equalizer", P::nowPlaying},    {"eq", P::nowPlaying},
        {"audio", P::nowPlaying},        {"tools", P::island},            {"calendar", P::island},
        {"weather", P::island},          {"browser", P::island},          {"browservideo", P::island},
        {"video", P::island},            {"lock", P::lockScreen},         {"lockscreen", P::lockScreen},
        {"face", P::faceUnlock},         {"faceid", P::faceUnlock},       {"unlock", P::faceUnlock},
        {"scenes", P::desktop},          {"wallpapers", P::desktop},      {"wallpaper", P::desktop},
        {"music", P::lyrics},            {"musicandlyrics", P::lyrics},   {"stage", P::lyrics},
        {"translation", P::lyrics},      {"glowandscenes", P::glow},      {"beat", P::glow},
        {"beatglow", P::glow},           {"glow", P::glow},               {"airpods", P::headphones},
        {"about", P::general},           {"login", P::general},           {"look", P::general},
        {"permissions", P::general},
    };
    return table;
}

}  // namespace

std::string_view rawValue(SettingsPage page) { return info(page).raw; }

// Exact match only: "Lock-Screen" finds nothing here but is understood by settingsPageNamed.
std::optional<SettingsPage> settingsPageFromRawValue(std::string_view raw) {
    for (auto page : allSettingsPages)
        if (info(page).raw == raw) return page;
    return std::nullopt;
}

const std::string& title(SettingsPage page) { return info(page).title; }

std::string_view symbol(SettingsPage page) { return info(page).symbol; }

std::optional<SettingsPage> settingsPageNamed(std::string_view name) {
    std::u32string key = settingstext::letters(name);
    // A name without letters stops here, so it cannot equal a title that also folds to nothing.
    if (key.empty()) return std::nullopt;
    for (auto page : allSettingsPages)
        if (settingstext::letters(info(page).raw) == key) return page;
    // Titles come after all ids and before aliases, so an alias can never take over a name that a
    // page itself carries. "EQ" fits no id or title and reaches the alias "eq", which gives
    // nowPlaying.
    for (auto page : allSettingsPages)
        if (settingstext::letters(info(page).title) == key) return page;
    for (const auto& [alias, page] : aliases())
        if (platform::unicode::toUTF32(alias) == key) return page;
    return std::nullopt;
}

}  // namespace tolvin
