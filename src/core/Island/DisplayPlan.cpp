/*
 * Decides which screen hosts the island and where passive islands rest, then turns that decision
 * into hit areas, frames and text. plan narrows the screens, finds a fallback with home and
 * applies the rule, leaving screen ids in its result. passiveHit, summary and report take the plan
 * together with a screen list; the first two look the ids up again, and a lookup stops at the
 * first equal id, so ids should be made unique before planning. Frames have y pointing upward,
 * which puts a screen's top edge at maxY. No state is kept between calls.
 */
#include "core/Island/DisplayPlan.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/Island/IslandHeader.h"

namespace tolvin {

std::string DisplayInfo::stableID(const std::optional<std::string>& uuid, const std::string& name) {
    // The prefixes keep a name from equalling a UUID's id. Screens without a UUID that share a
    // name get the same id here, and uniquingIDs separates them.
    if (uuid && !uuid->empty()) return "uuid:" + *uuid;
    return "name:" + name;
}

namespace DisplayPlanner {

namespace {

// The pointer refers into the caller's vector and holds only while that vector lives unchanged.
const DisplayInfo* byID(const std::vector<DisplayInfo>& screens, const std::string& id) {
    for (const auto& s : screens)
        if (s.id == id) return &s;
    return nullptr;
}

std::string nameOf(const std::vector<DisplayInfo>& screens, const std::optional<std::string>& id) {
    if (id)
        if (auto s = byID(screens, *id)) return s->name;
    return "no display";
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Whole points toward zero; a frame that is not finite or beyond any screen reads 0.
std::string whole(double v) {
    // Casting NaN, infinity or a value beyond long long is undefined, so these are caught before
    // the cast. -12.7 gives "-12".
    if (!std::isfinite(v) || std::abs(v) >= 9.0e15) return "0";
    return std::to_string(static_cast<long long>(std::trunc(v)));
}

}  // namespace

std::optional<DisplayInfo> home(const std::vector<DisplayInfo>& screens) {
    // A fake screen is passed over here even with a notch, but can still be chosen below as the
    // main or first one.
    for (const auto& s : screens)
        if (s.notch.isPhysical && !s.isFake) return s;
    for (const auto& s : screens)
        if (s.isMain) return s;
    if (!screens.empty()) return screens.front();
    return std::nullopt;
}

std::optional<DisplayInfo> match(const DisplayRef& ref, const std::vector<DisplayInfo>& screens) {
    if (auto s = byID(screens, ref.id)) return *s;
    for (const auto& s : screens)
        if (s.name == ref.name) return s;
    return std::nullopt;
}

std::vector<DisplayInfo> uniquingIDs(std::vector<DisplayInfo> screens) {
    std::map<std::string, int> seen;  // keyed by the incoming id
    for (auto& s : screens) {
        // Counting under the incoming id lets a third "a" reach 3 and become "a#3", although the
        // second was already renamed. The first keeps its id, so the result depends on list order.
        const int n = ++seen[s.id];
        if (n >= 2) s.id += "#" + std::to_string(n);
    }
    return screens;
}

DisplayPlan plan(const std::vector<DisplayInfo>& screens, const DisplayRule& rule,
                 const std::optional<std::string>& active, bool primaryOnly) {
    std::vector<DisplayInfo> working;
    // Fake screens stay even under primaryOnly. The choices below use this filtered list, so an
    // active or picked screen that was left out counts as absent.
    for (const auto& s : screens)
        if (!primaryOnly || s.isMain || s.isFake) working.push_back(s);
    const auto homeScreen = home(working);
    // home gives nothing only for an empty list, so working.front() is valid from here on.
    if (!homeScreen) return DisplayPlan::empty();

    DisplayPlan result;
    switch (rule.kind) {
        case DisplayRule::Kind::notched: result.island = homeScreen->id; break;
        case DisplayRule::Kind::main: {
            auto it = std::find_if(working.begin(), working.end(), [](const DisplayInfo& s) { return s.isMain; });
            result.island = it != working.end() ? it->id : working.front().id;
            break;
        }
        case DisplayRule::Kind::every: {
            // An active id that is unknown or filtered out falls back to home. The host must be
            // settled before the loop, which leaves it out: with screens A, B, C and B active, the
            // island is on B and passive holds A, C.
            const DisplayInfo* host = active ? byID(working, *active) : nullptr;
            result.island = host ? host->id : homeScreen->id;
            for (const auto& s : working)
                if (s.id != *result.island) result.passive.push_back(s.id);
            break;
        }
        case DisplayRule::Kind::picked:
            // Both failures put the island on the home screen, and the note tells them apart for
            // summary and report. The missing display's name comes from the stored ref, as there
            // is no screen to take it from.
            if (!rule.ref) {
                result.island = homeScreen->id;
                result.note = DisplayPlan::Note::nothingPicked();
            } else if (auto found = match(*rule.ref, working)) {
                result.island = found->id;
            } else {
                result.island = homeScreen->id;
                result.note = DisplayPlan::Note::pickedMissing(rule.ref->name);
            }
            break;
    }
    return result;
}

std::optional<std::string> passiveHit(Point point, const DisplayPlan& plan, const std::vector<DisplayInfo>& screens,
                                      const IslandMode& mode) {
    for (const auto& id : plan.passive) {
        const DisplayInfo* s = byID(screens, id);
        // An id whose screen is no longer in the list is skipped.
        if (!s) continue;
        Size size;
        double margin;
        // The area follows the mode: the screen's own notch size when closed, else the size the
        // layout gives for that mode on that screen.
        if (mode.kind() == IslandMode::Kind::closed) {
            size = s->notch.size;
            margin = 6;
        } else {
            size = IslandLayout::geometry(mode, s->notch, IslandHeader::maxPages).size;
            margin = 2;
        }
        // The margin widens the left, right and bottom but not the top, which already lies on the
        // screen's edge. A closed 200 by 32 notch with midX 720 and maxY 900 gives x from 614 to
        // 826 and y from 862 to 900.
        const Rect hit(s->frame.midX() - size.width / 2 - margin, s->frame.maxY() - size.height - margin,
                       size.width + 2 * margin, size.height + margin);
        if (hit.contains(point)) return s->id;
    }
    return std::nullopt;
}

Size passiveCanvas(const NotchSpec& notch) {
    const double w = notch.size.width, h = notch.size.height;
    // A 200 by 32 notch gives a width of 200 + 80 + 12 + 56 = 348 and a height of 32 + 38 + 28 =
    // 98.
    return {w + 2 * (h + 8) + 12 + 56, h + (h + 6) + 28};
}

Rect passiveFrame(const DisplayInfo& screen) {
    const Size canvas = passiveCanvas(screen.notch);
    // Centred and flush with the top: a 348 by 98 canvas with midX 720 and maxY 900 starts at 546,
    // 802.
    return {screen.frame.midX() - canvas.width / 2, screen.frame.maxY() - canvas.height, canvas.width, canvas.height};
}

std::string summary(const DisplayPlan& plan, const std::vector<DisplayInfo>& screens) {
    std::string out;
    if (plan.note) {
        if (plan.note->kind == DisplayPlan::Note::Kind::pickedMissing) out = plan.note->name + " is not connected. ";
        else out = "No display picked yet. ";
    }
    // An empty plan reads "The island is on no display."
    out += "The island is on " + nameOf(screens, plan.island) + ".";
    if (!plan.passive.empty()) {
        out += " Resting on ";
        for (size_t i = 0; i < plan.passive.size(); ++i) {
            if (i) out += ", ";
            out += nameOf(screens, plan.passive[i]);
        }
        out += "; point at one to bring the island there.";
    }
    return out;
}

std::vector<std::string> report(const DisplayPlan& plan, const std::vector<DisplayInfo>& screens,
                                const DisplayRule& rule, const std::optional<std::string>& active, bool primaryOnly) {
    std::vector<std::string> lines;
    lines.push_back("rule=" + describe(rule));
    // Both counts cover the list as passed in; primaryOnly is printed but filters nothing here.
    const auto fakes = std::count_if(screens.begin(), screens.end(), [](const DisplayInfo& s) { return s.isFake; });
    lines.push_back(std::string("primaryOnly=") + boolText(primaryOnly) + " fakes=" + std::to_string(fakes) +
                    " screens=" + std::to_string(screens.size()));
    lines.push_back("island=" + plan.island.value_or("none") + " active=" + active.value_or("none"));
    std::string passive = "passive=";
    // With no passive screens the line is still written as "passive=", which keeps the plan's part
    // at five lines.
    for (size_t i = 0; i < plan.passive.size(); ++i) passive += (i ? "," : "") + plan.passive[i];
    lines.push_back(passive);
    if (!plan.note) lines.push_back("note=none");
    else if (plan.note->kind == DisplayPlan::Note::Kind::nothingPicked) lines.push_back("note=nothingPicked");
    else lines.push_back("note=pickedMissing(\"" + plan.note->name + "\")");
    for (const auto& s : screens) {
        lines.push_back("screen " + s.id + " name=" + s.name + " main=" + boolText(s.isMain) +
                        " notch=" + boolText(s.notch.isPhysical) + " fake=" + boolText(s.isFake) +
                        " frame=" + whole(s.frame.minX()) + "," + whole(s.frame.minY()) + "," +
                        whole(s.frame.width()) + "x" + whole(s.frame.height()));
    }
    return lines;
}

std::string describe(const DisplayRule& rule) {
    switch (rule.kind) {
        case DisplayRule::Kind::notched: return "notched";
        case DisplayRule::Kind::main: return "main";
        case DisplayRule::Kind::every: return "every";
        // Prints the picked id, not the name, so it can be compared with the screen lines of the
        // report.
        case DisplayRule::Kind::picked: return rule.ref ? "picked:" + rule.ref->id : "picked:none";
    }
    return "notched";
}

}  // namespace DisplayPlanner

}  // namespace tolvin
