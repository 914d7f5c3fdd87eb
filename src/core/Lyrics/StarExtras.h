#pragma once
// The constellation's fainter extra links inside a page (a word back to an earlier
// occurrence of itself, and seeded pairs two or three places apart), chosen once per song,
// and the turning flare and beat-driven halo of the focus star.
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/StarLayout.h"

namespace tolvin {

namespace StarExtras {
inline constexpr double linkWidth = 0.5;
inline constexpr float linkOpacity = 0.35f;
inline constexpr int reach = 3;         // random links join words 2 or 3 places apart
inline constexpr int wordsPerLink = 4;  // at most one link per 4 words of a page
inline constexpr int linksPerStar = 2;
inline constexpr double flareTurns = 0.05;  // turns per second
inline constexpr double ringKick = 0.25;

// Every page's links, page after page; each link from the earlier to the later word.
std::vector<StarLayout::Edge> links(const StarLayout& layout);
// One page's links, sorted by `to`, then `from`; the page index must be valid.
std::vector<StarLayout::Edge> links(const StarLayout& layout, int page);
// Lowercased, letters and digits only: "Love," and "love" share a key.
std::string key(std::string_view text);
double flareAngle(double clock, bool motion);
double ringScale(double kick, bool motion);
}  // namespace StarExtras

}  // namespace tolvin
