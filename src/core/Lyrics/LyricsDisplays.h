#pragma once
// Which connected displays show desktop lyrics, and the pure planning around that choice: the
// displays that get a lyrics window, the screen the lyrics stage opens on, what to open, close
// and move, the footnote of the fallback and the diagnostic lines.
//
// A *real* display is one that is not fake; fake displays never show lyrics. The *home* display
// of a list is its first real main display, else its first real display.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Geometry/Geometry.h"
#include "core/Island/DisplayPlan.h"

namespace tolvin {

struct LyricsDisplayChoice {
    struct Entry {
        std::string id;    // as DisplayInfo::id gives it
        std::string name;  // the display's name when the entry was last written
        bool shown = true;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    bool all = true;              // every connected display; the entries stay but are not read
    std::vector<Entry> entries;   // in the order they were first recorded

    // Every display, no entries: what a missing stored value means.
    static LyricsDisplayChoice allDisplays() { return {}; }

    LyricsDisplayChoice() = default;
    LyricsDisplayChoice(bool all, std::vector<Entry> entries) : all(all), entries(std::move(entries)) {}
    // The stored JSON: {"all": bool, "entries": [{"id": string, "name": string, "shown": bool}]}.
    // Every key is required; a missing key, a value of another type or text that is not JSON
    // reads as allDisplays. Other keys are ignored.
    explicit LyricsDisplayChoice(const std::optional<std::vector<std::uint8_t>>& data);
    // The stored form. Bytes of a name that are not UTF-8 are written as U+FFFD, so a display
    // with such a name never costs the whole choice.
    std::vector<std::uint8_t> data() const;

    // The entry that belongs to the display: by id, else by name when no connected display owns
    // the entry's id and no earlier display of the same name without an entry claims it.
    std::optional<std::size_t> entryIndex(const DisplayInfo& display, const std::vector<DisplayInfo>& screens) const;
    bool shows(const DisplayInfo& display, const std::vector<DisplayInfo>& screens) const;
    // Whether another display of the list still shows the words: the last one cannot be hidden.
    bool canHide(const DisplayInfo& display, const std::vector<DisplayInfo>& screens) const;
    // Records the display's pick (its current id and name); hiding the last shown display is
    // refused silently. Leaves every-display mode first.
    void set(const DisplayInfo& display, bool shown, const std::vector<DisplayInfo>& screens);
    // Leaving every-display mode keeps the words where they were: no connected display ends up
    // hidden by the switch alone.
    void setAll(bool value, const std::vector<DisplayInfo>& screens);

    friend bool operator==(const LyricsDisplayChoice&, const LyricsDisplayChoice&) = default;
};

struct LyricsDisplayTargets {
    std::vector<std::string> ids;  // in display order; the first is the lead display
    bool fallback = false;         // only the home display, because nothing picked is connected

    static LyricsDisplayTargets none() { return {}; }
    friend bool operator==(const LyricsDisplayTargets&, const LyricsDisplayTargets&) = default;
};

struct LyricsDisplayDiff {
    std::vector<std::string> add;
    std::vector<std::string> remove;
    std::vector<std::string> refit;

    bool isEmpty() const { return add.empty() && remove.empty() && refit.empty(); }
    friend bool operator==(const LyricsDisplayDiff&, const LyricsDisplayDiff&) = default;
};

namespace LyricsDisplayPlanner {

LyricsDisplayTargets targets(const std::vector<DisplayInfo>& screens, const LyricsDisplayChoice& choice,
                             bool primaryOnly);
// The display under the pointer when it is a target (left and top edges inside, right and bottom
// edges outside; global points, y up), else the first target.
std::optional<std::string> stageScreen(Point pointer, const std::vector<DisplayInfo>& screens,
                                       const LyricsDisplayTargets& targets);
// `shown`: open windows and the frames they were opened with; `frames`: the displays' frames now.
LyricsDisplayDiff diff(const std::map<std::string, Rect>& shown, const std::vector<std::string>& targets,
                       const std::map<std::string, Rect>& frames);
// The footnote under the display rows while the fallback is in force; none otherwise.
std::optional<std::string> note(const LyricsDisplayTargets& targets, const LyricsDisplayChoice& choice,
                                const std::vector<DisplayInfo>& screens);
// Five diagnostic lines.
std::vector<std::string> report(const LyricsDisplayTargets& targets, const LyricsDisplayChoice& choice,
                                const std::vector<DisplayInfo>& screens);

}  // namespace LyricsDisplayPlanner

}  // namespace tolvin
