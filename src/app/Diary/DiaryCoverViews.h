#pragma once
// How the listening log shows a cover: the thumbnail from the log's artwork cache when it has
// one, else a gradient of the cover's stored colours, so every song always shows something
// that looks like its cover. The cache is read from the view environment (`diaryArtworkKey`).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Diary/DiaryArtwork.h"
#include "core/Diary/DiaryRecords.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

namespace tolvin {

extern const platform::ui::EnvironmentKey<std::shared_ptr<DiaryArtwork>> diaryArtworkKey;

// The key's image when the cache has it (at once when already in memory, else faded in over
// 0.2 s once read), the placeholder until then or without one.
platform::ui::View CoverArt(std::optional<std::string> cover, platform::ui::View placeholder);
// A rounded tile: the cover, or the gradient of `colours`; a hairline border.
platform::ui::View CoverTile(std::vector<CoverColour> colours, std::optional<std::string> cover, double cornerRadius);
// A smooth field of up to three colours (the neutral colour for none).
platform::ui::View CoverGradient(std::vector<CoverColour> colours);
// A round badge: the cover, or the artist's colour with the initials.
platform::ui::View ArtistBadge(std::string name, CoverColour colour, std::optional<std::string> cover, double size);

namespace DiaryCoverLook {
// Each channel moved `t` of the way to `other`, kept in 0...1.
CoverColour mixed(const CoverColour& colour, const CoverColour& other, double t);
platform::Color color(const CoverColour& colour, double opacity = 1);
// The first letter or digit of the first two words, upper-cased ("Mary Ann Lee": "MA").
std::string initials(std::string_view name);
// Dark initials on a light colour (luma above 0.62), white ones otherwise.
bool wantsDarkInitials(const CoverColour& colour);
}  // namespace DiaryCoverLook

}  // namespace tolvin
