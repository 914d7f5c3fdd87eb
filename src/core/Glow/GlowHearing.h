#pragma once
// What the glow's listening can hear, and the tap policy that decides, on every watch tick,
// whether a tap is started, kept or stopped. Plain values: times are passed in, in seconds.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvin {

enum class GlowHearing { unsupported, notAsked, waiting, listening, hearing, cannotHear, failed };

namespace glowhearing {
inline constexpr GlowHearing allCases[] = {GlowHearing::unsupported, GlowHearing::notAsked, GlowHearing::waiting,
                                           GlowHearing::listening,   GlowHearing::hearing,  GlowHearing::cannotHear,
                                           GlowHearing::failed};
const char* rawValue(GlowHearing hearing);
std::optional<GlowHearing> fromRaw(std::string_view raw);
// Sound within this long counts as heard; silence this long after a tap and playback began
// while a player plays means the tap cannot hear.
inline constexpr double heardWithin = 6.0;
}  // namespace glowhearing

// One watch tick's facts and what the policy makes of them.
struct GlowTapFacts {
    bool wanted = false;           // the glow is on, no demo runs, beat mode, consent given
    bool wholeComputer = false;    // the whole computer's output rather than the players
    struct Player {
        std::uint32_t object = 0;
        bool isPlaying = false;
    };
    std::vector<Player> players;   // the player processes, in list order
    bool tapRunning = false;
    bool tapStarting = false;
    std::vector<std::uint32_t> tapped;  // what the running or starting tap was made for
    std::optional<double> tapStartedAt;
    std::optional<double> lastNonZero;  // the engine's last non-zero sound
    std::optional<double> playingSince;
    GlowHearing hearing = GlowHearing::waiting;
    double now = 0;
};

struct GlowTapStep {
    enum class Action { none, stop, start } action = Action::none;
    std::vector<std::uint32_t> processes;  // for start: empty taps the whole computer
    std::optional<double> playingSince;
    GlowHearing hearing = GlowHearing::waiting;
    friend bool operator==(const GlowTapStep&, const GlowTapStep&) = default;
};

GlowTapStep glowTapStep(const GlowTapFacts& facts);

}  // namespace tolvin
