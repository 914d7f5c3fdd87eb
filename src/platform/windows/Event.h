#pragma once
// Input events as the window layer hands them to monitors and windows.
//
// Coordinates: global points, origin at the bottom-left corner of the first screen (the one with
// the menu bar), y growing upward. `locationInWindow` is in the window's content, origin top-left,
// y down (the view layer's space).
//
// Scroll phases: a device that reports gesture phases (a touchpad's smooth scrolling) fills
// `phase`/`momentumPhase` and sets `hasPreciseScrollingDeltas`. A plain wheel reports neither:
// each notch is one event with `phase` and `momentumPhase` none, deltas of ±1 line and
// `hasPreciseScrollingDeltas` false. `isDirectionInvertedFromDevice` is true when the user has
// natural scrolling on.
#include <cstdint>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/ui/ModifierFlags.h"

namespace platform {

enum class EventType : std::uint8_t {
    leftMouseDown,
    leftMouseUp,
    rightMouseDown,
    rightMouseUp,
    mouseMoved,
    leftMouseDragged,
    rightMouseDragged,
    scrollWheel,
    keyDown,
    keyUp,
};

using EventMask = std::uint32_t;
constexpr EventMask eventMask(EventType t) { return EventMask(1) << static_cast<unsigned>(t); }
constexpr EventMask operator|(EventType a, EventType b) { return eventMask(a) | eventMask(b); }
constexpr EventMask operator|(EventMask a, EventType b) { return a | eventMask(b); }
constexpr bool maskContains(EventMask m, EventType t) { return (m & eventMask(t)) != 0; }
inline constexpr EventMask anyEventMask = 0xffffffffu;

// Bits of `pressedMouseButtons`.
namespace MouseButtons {
constexpr std::uint32_t left = 1;
constexpr std::uint32_t right = 2;
constexpr std::uint32_t middle = 4;
}  // namespace MouseButtons

enum class EventPhase : std::uint8_t { none, began, stationary, changed, ended, cancelled, mayBegin };

struct Event {
    EventType type = EventType::mouseMoved;
    double timestamp = 0;                 // seconds on the media clock
    Point screenLocation{};               // global points at the moment of the event
    Point locationInWindow{};             // content coordinates of `windowNumber`'s window
    std::int64_t windowNumber = 0;        // 0: not aimed at a window of this application
    std::uint32_t modifierFlags = 0;
    int clickCount = 0;
    // Scroll wheel.
    double scrollingDeltaX = 0, scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    EventPhase phase = EventPhase::none;
    EventPhase momentumPhase = EventPhase::none;
    bool isDirectionInvertedFromDevice = false;
    // Keys: the virtual key code (KeyCodes.h) and the typed text, if any.
    std::uint16_t keyCode = 0;
    std::string characters;

    bool isMouse() const { return type != EventType::keyDown && type != EventType::keyUp && type != EventType::scrollWheel; }
};

// Points one wheel line (a notch, when the deltas are not precise) moves content: about three
// lines of 13-point text, as desktop toolkits move it.
inline constexpr double kPointsPerScrollLine = 40;

// How far a scroll event moves content, in points, positive toward the content's end. Event
// deltas follow the wheel (positive y: the wheel turned up, content moves toward its start).
inline Point scrollContentDelta(const Event& e) {
    double k = e.hasPreciseScrollingDeltas ? 1 : kPointsPerScrollLine;
    return {-e.scrollingDeltaX * k, -e.scrollingDeltaY * k};
}

}  // namespace platform
