#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/Geometry/Geometry.h"
#include "core/Island/DisplayRef.h"
#include "core/Island/IslandModel.h"
#include "core/Island/Notch.h"

namespace tolvin {

// One connected screen as the display plan sees it.
struct DisplayInfo {
    std::string id;  // stable across launches; see stableID
    std::string name;
    NotchSpec notch;
    bool isMain = false;  // carries the menu bar
    bool isFake = false;  // not a real connected display (screens the system lists never are)
    Rect frame;           // global coordinates, y upward

    bool hasNotch() const { return notch.isPhysical; }
    DisplayRef ref() const { return {id, name}; }

    // "uuid:<UUID>" when a UUID is known and not empty, else "name:<name>".
    static std::string stableID(const std::optional<std::string>& uuid, const std::string& name);

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// Where the island lives.
struct DisplayRule {
    enum class Kind { picked, notched, main, every };
    Kind kind = Kind::notched;
    std::optional<DisplayRef> ref;  // `picked` only; none: the user has not picked one yet

    static DisplayRule picked(std::optional<DisplayRef> ref) { return {Kind::picked, std::move(ref)}; }
    static DisplayRule notched() { return {Kind::notched, std::nullopt}; }
    static DisplayRule main() { return {Kind::main, std::nullopt}; }
    static DisplayRule every() { return {Kind::every, std::nullopt}; }

    friend bool operator==(const DisplayRule&, const DisplayRule&) = default;
};

// Which screen hosts the island and where passive islands rest.
struct DisplayPlan {
    struct Note {
        enum class Kind { pickedMissing, nothingPicked };
        Kind kind = Kind::nothingPicked;
        std::string name;  // `pickedMissing`: the remembered name of the missing display

        static Note pickedMissing(std::string name) { return {Kind::pickedMissing, std::move(name)}; }
        static Note nothingPicked() { return {Kind::nothingPicked, {}}; }
        friend bool operator==(const Note&, const Note&) = default;
    };

    std::optional<std::string> island;
    std::vector<std::string> passive;  // in screen order; only under `every`
    std::optional<Note> note;

    static DisplayPlan empty() { return {}; }
    friend bool operator==(const DisplayPlan&, const DisplayPlan&) = default;
};

namespace DisplayPlanner {

DisplayPlan plan(const std::vector<DisplayInfo>& screens, const DisplayRule& rule,
                 const std::optional<std::string>& active, bool primaryOnly);
// The first real screen with a camera notch, else the main one, else the first.
std::optional<DisplayInfo> home(const std::vector<DisplayInfo>& screens);
// By id, else by name, so a display whose id changed is still found.
std::optional<DisplayInfo> match(const DisplayRef& ref, const std::vector<DisplayInfo>& screens);
// Repeated ids get "#2", "#3", … in list order.
std::vector<DisplayInfo> uniquingIDs(std::vector<DisplayInfo> screens);
// The passive screen whose island is under the point.
std::optional<std::string> passiveHit(Point point, const DisplayPlan& plan, const std::vector<DisplayInfo>& screens,
                                      const IslandMode& mode);
Size passiveCanvas(const NotchSpec& notch);
Rect passiveFrame(const DisplayInfo& screen);
// The user-facing sentences.
std::string summary(const DisplayPlan& plan, const std::vector<DisplayInfo>& screens);
// Diagnostic lines: five about the plan, then one per screen.
std::vector<std::string> report(const DisplayPlan& plan, const std::vector<DisplayInfo>& screens, const DisplayRule& rule,
                   const std::optional<std::string>& active, bool primaryOnly);
std::string describe(const DisplayRule& rule);

}  // namespace DisplayPlanner

}  // namespace tolvin
