#pragma once
#include <optional>

#include "core/App/IslandPage.h"
#include "core/Geometry/Geometry.h"
#include "core/Island/Notch.h"
#include "core/Island/PeekQueue.h"

namespace tolvin {

enum class HUDKind { volume, brightness };

// A volume or brightness change to show.
struct HUDEvent {
    HUDKind kind = HUDKind::volume;
    double level = 0;  // 0 … 1
    bool isMuted = false;

    HUDEvent() = default;
    // The level is held within 0 … 1; a level that is not a number counts as 0.
    HUDEvent(HUDKind kind, double level, bool isMuted);

    friend bool operator==(const HUDEvent&, const HUDEvent&) = default;
};

// What the island shows.
class IslandMode {
public:
    enum class Kind { closed, live, hud, peek, open, big };

    IslandMode() = default;  // closed
    static IslandMode closed() { return IslandMode(Kind::closed); }
    static IslandMode live() { return IslandMode(Kind::live); }
    static IslandMode hud(HUDEvent event) {
        IslandMode m(Kind::hud);
        m.hud_ = event;
        return m;
    }
    static IslandMode peek(Peek peek) {
        IslandMode m(Kind::peek);
        m.peek_ = std::move(peek);
        return m;
    }
    static IslandMode open(IslandPage page) {
        IslandMode m(Kind::open);
        m.page_ = page;
        return m;
    }
    static IslandMode big(IslandPage page) {
        IslandMode m(Kind::big);
        m.page_ = page;
        return m;
    }

    // First match wins: open (or big), a HUD, a peek, live activity, closed.
    static IslandMode resolve(bool isOpen, IslandPage page, const std::optional<HUDEvent>& hud, bool hasLiveActivity,
                              bool isBig, const std::optional<Peek>& peek);
    // The same priority for callers that only need the case: copies no peek,
    // so the pointer path allocates nothing.
    static Kind resolveKind(bool isOpen, bool hasHUD, bool hasLiveActivity, bool isBig, bool hasPeek);

    Kind kind() const { return kind_; }
    bool isOpen() const { return isOpenKind(kind_); }
    static bool isOpenKind(Kind kind) { return kind == Kind::open || kind == Kind::big; }

    // The payloads; each is absent for the other cases.
    std::optional<IslandPage> page() const;
    const HUDEvent* hudEvent() const { return kind_ == Kind::hud ? &hud_ : nullptr; }
    const Peek* peekValue() const { return kind_ == Kind::peek ? &*peek_ : nullptr; }

    friend bool operator==(const IslandMode&, const IslandMode&) = default;

private:
    explicit IslandMode(Kind kind) : kind_(kind) {}

    // Only the payload of the mode's case is set; the others keep their
    // defaults, so comparing every field compares case and payload.
    Kind kind_ = Kind::closed;
    HUDEvent hud_;
    std::optional<Peek> peek_;
    std::optional<IslandPage> page_;
};

// The island's outline: its full size, and the radii of the flared top corners
// (outside the body) and of the lower corners.
struct IslandGeometry {
    Size size;
    double topRadius = 0;
    double bottomRadius = 0;

    double bodyWidth() const { return size.width - 2 * topRadius; }
    friend bool operator==(const IslandGeometry&, const IslandGeometry&) = default;
};

// Sizes and rectangles of every mode. Only a mode's case matters, so each
// function also takes the bare kind.
struct IslandLayout {
    static constexpr double openContentHeight = 132;
    static constexpr double openMinimumWidth = 520;
    static constexpr double bigContentHeight = 292;
    static constexpr double bigMinimumWidth = 760;
    static constexpr double hudEarWidth = 78;
    static constexpr double peekEarWidth = 96;
    static constexpr double peekContentHeight = 30;
    static constexpr double shadowPadding = 28;

    static IslandGeometry geometry(IslandMode::Kind kind, const NotchSpec& notch, int pages);
    static IslandGeometry geometry(const IslandMode& mode, const NotchSpec& notch, int pages) {
        return geometry(mode.kind(), notch, pages);
    }
    // Where the pointer counts as over the island: grown to both sides and
    // downward, never above the top edge.
    static Rect hotRect(IslandMode::Kind kind, const NotchSpec& notch, const Rect& screenFrame, int pages);
    static Rect hotRect(const IslandMode& mode, const NotchSpec& notch, const Rect& screenFrame, int pages) {
        return hotRect(mode.kind(), notch, screenFrame, pages);
    }
    // Where a file drag opens the shelf.
    static Rect dragActivationRect(const NotchSpec& notch, const Rect& screenFrame);
    // The fixed size of the panel that carries the island.
    static Size canvasSize(const NotchSpec& notch);
    static double liveEarWidth(const NotchSpec& notch) { return notch.size.height + 8; }
};

}  // namespace tolvin
