#include "app/Diary/RecapExport.h"

#include "app/Diary/DiaryCoverViews.h"
#include "app/Diary/RecapCardView.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewHost.h"

namespace tolvin {

namespace RecapExport {

std::string fileName(const WeekRecap& recap, const platform::text::Calendar& calendar) {
    return "Vantor week " + DayKey(recap.interval.start, calendar).description() + ".png";
}

platform::Task<std::optional<platform::Data>> pngData(WeekRecap recap, platform::text::Calendar calendar,
                                                      platform::ui::ColorScheme scheme,
                                                      std::shared_ptr<DiaryArtwork> artwork) {
    if (artwork) {
        // Into the cache's memory first: the card's covers are drawn in one synchronous pass.
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < recap.topTracks.size() && i < 5; ++i) keys.push_back(recap.topTracks[i].cover);
        for (std::size_t i = 0; i < recap.topArtists.size() && i < 5; ++i) keys.push_back(recap.topArtists[i].cover);
        const auto onDisk = artwork->available.get();
        for (const auto& key : keys)
            if (onDisk.contains(key)) (void)co_await artwork->image(key);
    }
    using namespace platform::ui;
    const double grey = scheme == ColorScheme::dark ? 0.06 : 0.92;
    View card = RecapCardView(std::move(recap), std::move(calendar))
                    .padding(padding)
                    .background(ColorView(platform::Color(grey, grey, grey, 1)))
                    .colorScheme(scheme)
                    .environment(diaryArtworkKey, artwork);
    ViewHost host(card, {0, 0}, scale);
    const auto size = host.sizeThatFits({std::nullopt, std::nullopt});
    if (!(size.width > 0) || !(size.height > 0)) co_return std::nullopt;
    host.setSize(size);
    auto image = host.render();
    if (!image) co_return std::nullopt;
    auto png = platform::encodePNG(*image);
    if (png.empty()) co_return std::nullopt;
    co_return platform::Data(std::move(png));
}

}  // namespace RecapExport

}  // namespace tolvin
