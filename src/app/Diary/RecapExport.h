#pragma once
// The week's card as a PNG: its covers loaded into the artwork cache first, so the card draws in
// one pass, then padded by 28 points on a grey of the chosen appearance and drawn at two pixels
// a point (a 400 x 560 card gives 912 x 1232 pixels). Main thread.
#include <memory>
#include <optional>
#include <string>

#include "app/Diary/DiaryArtwork.h"
#include "core/Diary/WeekRecap.h"
#include "platform/foundation/Data.h"
#include "platform/runtime/Task.h"
#include "platform/text/Calendar.h"
#include "platform/ui/Types.h"

namespace tolvin {

namespace RecapExport {

inline constexpr double padding = 28;
inline constexpr double scale = 2;

// "Vantor week 2025-06-09.png": the week's first day, whatever day is selected.
std::string fileName(const WeekRecap& recap, const platform::text::Calendar& calendar);

// The card as PNG data, or none when it cannot be drawn or encoded.
platform::Task<std::optional<platform::Data>> pngData(WeekRecap recap, platform::text::Calendar calendar,
                                                      platform::ui::ColorScheme scheme,
                                                      std::shared_ptr<DiaryArtwork> artwork);

}  // namespace RecapExport

}  // namespace tolvin
