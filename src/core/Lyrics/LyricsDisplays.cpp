/*
 * Records which displays the user wants lyrics on and turns that pick into a plan for the windows.
 * Stored bytes are decoded whole or dropped whole, and outside every-display mode entryIndex ties
 * a connected display to its recorded entry. The planner's targets drops fake displays, asks the
 * choice about the rest and falls back to the home display; stageScreen, note and report read its
 * result, while diff compares the target ids with the open windows. Nothing is cached between
 * calls, so an answer holds only for the screen list it was given.
 */
#include "core/Lyrics/LyricsDisplays.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvin {

namespace {

// The pointer refers into `object` and lasts only as long as it does. A key holding JSON null
// still gives a pointer, so callers check the type as well.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<LyricsDisplayChoice> decode(const std::vector<std::uint8_t>& bytes) {
    // With exceptions switched off, text that is not JSON comes back as a discarded value, which
    // fails the object test below.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto* all = member(json, "all");
    const auto* entries = member(json, "entries");
    if (!all || !all->is_boolean() || !entries || !entries->is_array()) return std::nullopt;
    LyricsDisplayChoice choice(all->get<bool>(), {});
    choice.entries.reserve(entries->size());
    for (const auto& e : *entries) {
        // One bad entry rejects the whole choice, so a half-read list can never hide a display the
        // user had picked.
        if (!e.is_object()) return std::nullopt;
        const auto* id = member(e, "id");
        const auto* name = member(e, "name");
        const auto* shown = member(e, "shown");
        if (!id || !id->is_string() || !name || !name->is_string() || !shown || !shown->is_boolean())
            return std::nullopt;
        choice.entries.push_back({id->get<std::string>(), name->get<std::string>(), shown->get<bool>()});
    }
    return choice;
}

bool isReal(const DisplayInfo& d) { return !d.isFake; }

// Expects a list already cleared of fake displays; several main displays resolve to the first, an
// empty list to none.
std::optional<DisplayInfo> homeOf(const std::vector<DisplayInfo>& real) {
    for (const auto& d : real)
        if (d.isMain) return d;
    if (real.empty()) return std::nullopt;
    return real.front();
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace

LyricsDisplayChoice::LyricsDisplayChoice(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) return;
    // When decoding fails the members keep their defaults: every display, no entries.
    if (auto read = decode(*data)) *this = std::move(*read);
}

std::vector<std::uint8_t> LyricsDisplayChoice::data() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries) list.push_back({{"id", e.id}, {"name", e.name}, {"shown", e.shown}});
    const nlohmann::json object = {{"all", all}, {"entries", std::move(list)}};
    try {
        // The default error handler throws on bytes that are not UTF-8; `replace` substitutes them
        // instead. Should dumping still throw, the empty result reads back as every display.
        const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return {text.begin(), text.end()};
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::size_t> LyricsDisplayChoice::entryIndex(const DisplayInfo& display,
                                                            const std::vector<DisplayInfo>& screens) const {
    // An id match wins over any name match, wherever the two entries stand in the list.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == display.id) return i;

    std::set<std::string> connected;
    for (const auto& s : screens) connected.insert(s.id);
    const auto hasEntry = [&](const std::string& id) {
        return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    };
    // An earlier display of the same name without an entry of its own claims the entry by name.
    for (const auto& s : screens) {
        // Only displays listed before this one can claim the entry. With one old entry "TV" and
        // two new displays named "TV", the first gets the entry and the second gets none, so a
        // single pick never counts for both.
        if (s.id == display.id) break;
        if (s.name == display.name && !hasEntry(s.id)) return std::nullopt;
    }
    // An entry whose id is connected belongs to that display, so only entries of absent displays
    // may match by name.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == display.name && !connected.count(entries[i].id)) return i;
    return std::nullopt;
}

// Outside every-display mode a display without an entry is not shown, so a newly connected one
// stays without words until it is picked.
bool LyricsDisplayChoice::shows(const DisplayInfo& display, const std::vector<DisplayInfo>& screens) const {
    if (all) return true;
    const auto i = entryIndex(display, screens);
    return i && entries[*i].shown;
}

bool LyricsDisplayChoice::canHide(const DisplayInfo& display, const std::vector<DisplayInfo>& screens) const {
    return std::any_of(screens.begin(), screens.end(),
                       [&](const DisplayInfo& s) { return s.id != display.id && shows(s, screens); });
}

void LyricsDisplayChoice::set(const DisplayInfo& display, bool shown, const std::vector<DisplayInfo>& screens) {
    if (!shown && !canHide(display, screens)) return;
    // This must come before the entry is written. Hiding B while A and B both show through `all`
    // first records the two as shown, then turns B off; without it A would have no entry and would
    // go dark too.
    if (all) setAll(false, screens);
    Entry entry{display.id, display.name, shown};
    // An entry found by name takes over the display's current id here, so later lookups match it
    // by id.
    if (const auto i = entryIndex(display, screens)) entries[*i] = std::move(entry);
    else entries.push_back(std::move(entry));
}

void LyricsDisplayChoice::setAll(bool value, const std::vector<DisplayInfo>& screens) {
    all = value;
    // Turning the mode on leaves the entries untouched, ready for when it is turned off again.
    if (value || screens.empty()) return;
    for (const auto& s : screens)
        if (!entryIndex(s, screens)) entries.push_back({s.id, s.name, true});
    const bool anyShown = std::any_of(screens.begin(), screens.end(), [&](const DisplayInfo& s) {
        const auto i = entryIndex(s, screens);
        return i && entries[*i].shown;
    });
    // If each connected display was recorded as off, leaving the mode would clear the words
    // everywhere, so all of them are switched on below.
    if (anyShown) return;
    for (const auto& s : screens) {
        Entry entry{s.id, s.name, true};
        if (const auto i = entryIndex(s, screens)) entries[*i] = std::move(entry);
        else entries.push_back(std::move(entry));
    }
}

namespace LyricsDisplayPlanner {

LyricsDisplayTargets targets(const std::vector<DisplayInfo>& screens, const LyricsDisplayChoice& choice,
                             bool primaryOnly) {
    std::vector<DisplayInfo> real;
    std::copy_if(screens.begin(), screens.end(), std::back_inserter(real), isReal);
    const auto home = homeOf(real);
    if (!home) return LyricsDisplayTargets::none();
    // The choice is not consulted here, and this does not count as a fallback, so note stays
    // silent.
    if (primaryOnly) return {{home->id}, false};
    LyricsDisplayTargets picked;
    for (const auto& d : real)
        if (choice.shows(d, real)) picked.ids.push_back(d.id);
    if (!picked.ids.empty()) return picked;
    // Reached when no real display is picked: with only "TV" switched on and just a laptop
    // connected, the laptop is returned with the fallback flag set.
    return {{home->id}, true};
}

std::optional<std::string> stageScreen(Point pointer, const std::vector<DisplayInfo>& screens,
                                       const LyricsDisplayTargets& targets) {
    for (const auto& s : screens) {
        const Rect& f = s.frame;
        // With y up, the top edge is maxY, so the y comparisons are the reverse of those for x.
        // For a frame from 0 to 1080, y = 1080 is inside and y = 0 is not, which gives an edge
        // shared by two stacked displays a single owner.
        const bool inside = f.minX() <= pointer.x && pointer.x < f.maxX() && f.minY() < pointer.y && pointer.y <= f.maxY();
        if (!inside) continue;
        if (std::find(targets.ids.begin(), targets.ids.end(), s.id) != targets.ids.end()) return s.id;
        // The first frame holding the pointer settles it; if that display is no target, the lead
        // target is used.
        break;
    }
    if (targets.ids.empty()) return std::nullopt;
    return targets.ids.front();
}

LyricsDisplayDiff diff(const std::map<std::string, Rect>& shown, const std::vector<std::string>& targets,
                       const std::map<std::string, Rect>& frames) {
    LyricsDisplayDiff d;
    for (const auto& id : targets) {
        const auto open = shown.find(id);
        if (open == shown.end()) {
            d.add.push_back(id);
            continue;
        }
        const auto now = frames.find(id);
        // A window is refitted when its display's frame changed since opening, and also when no
        // current frame is known for it.
        if (now == frames.end() || !(now->second == open->second)) d.refit.push_back(id);
    }
    const std::set<std::string> wanted(targets.begin(), targets.end());
    // The map's order is the ascending order of the ids.
    for (const auto& [id, frame] : shown)
        if (!wanted.count(id)) d.remove.push_back(id);
    return d;
}

std::optional<std::string> note(const LyricsDisplayTargets& targets, const LyricsDisplayChoice& choice,
                                const std::vector<DisplayInfo>& screens) {
    if (!targets.fallback || targets.ids.empty()) return std::nullopt;
    const auto home = std::find_if(screens.begin(), screens.end(),
                                   [&](const DisplayInfo& s) { return s.id == targets.ids.front(); });
    if (home == screens.end()) return std::nullopt;
    std::vector<std::string> missing;
    // In a fallback no connected display is shown, so entries still switched on are taken as the
    // absent ones. The names are those stored when each entry was last written.
    for (const auto& e : choice.entries)
        if (e.shown) missing.push_back(e.name);
    if (missing.empty()) return "No display is picked; the words show on " + home->name + ".";
    // One missing name gives "TV is not connected; the words show on Laptop meanwhile."; two are
    // joined as "TV, Projector are".
    return join(missing, ", ") + (missing.size() == 1 ? " is" : " are") + " not connected; the words show on " +
           home->name + " meanwhile.";
}

std::vector<std::string> report(const LyricsDisplayTargets& targets, const LyricsDisplayChoice& choice,
                                const std::vector<DisplayInfo>& screens) {
    std::vector<std::string> picks, connected;
    // Entries are listed even while `all` is on and they have no effect, for example
    // "TV=on,Desk=off".
    for (const auto& e : choice.entries) picks.push_back(e.name + "=" + (e.shown ? "on" : "off"));
    for (const auto& s : screens)
        if (isReal(s)) connected.push_back(s.name);
    return {
        std::string("lyricsDisplays.all=") + (choice.all ? "true" : "false"),
        "lyricsDisplays.picks=" + (picks.empty() ? std::string("none") : join(picks, ",")),
        "lyricsDisplays.connected=" + join(connected, ","),
        "lyricsDisplays.targets=" + join(targets.ids, ","),
        std::string("lyricsDisplays.fallback=") + (targets.fallback ? "true" : "false"),
    };
}

}  // namespace LyricsDisplayPlanner

}  // namespace tolvin
