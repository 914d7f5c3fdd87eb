/*
 * Turns a week's recap into a PNG and offers it in a menu. `share` notes the colour scheme,
 * pointer position and target file at once, then spawns a task that awaits `pngData`, writes the
 * file and pops up `shareMenu`. A step that fails ends the task, so the menu does not appear for a
 * card that was not written. `pngData` takes all it needs as arguments and can be used without
 * sharing.
 */
#include "app/Diary/RecapExport.h"

#include "app/Diary/DiaryCoverViews.h"
#include "app/Diary/DiaryService.h"
#include "app/Diary/RecapCardView.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/URL.h"
#include "platform/portal/DesktopPortal.h"
#include "platform/runtime/Task.h"
#include "platform/ui/DesktopColorScheme.h"
#include "platform/windows/Menu.h"
#include "platform/windows/Pasteboard.h"
#include "platform/windows/WindowServer.h"
#include "platform/workspace/Workspace.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewHost.h"

namespace tolvin {

namespace RecapExport {

namespace {
const platform::Logger& shareLog() {
    static const platform::Logger logger("diary");
    return logger;
}

// The reference owns nothing: a server given in `env` lasts only as long as something holds it.
platform::WindowServer& serverOf(const ShareEnvironment& env) {
    return env.server ? *env.server : platform::WindowServer::shared();
}
}  // namespace

// The day is the interval's start as `calendar` counts days, so another calendar may give the same
// instant a different name.
std::string fileName(const WeekRecap& recap, const platform::text::Calendar& calendar) {
    return "Vantor week " + DayKey(recap.interval.start, calendar).description() + ".png";
}

platform::Task<std::optional<platform::Data>> pngData(WeekRecap recap, platform::text::Calendar calendar,
                                                      platform::ui::ColorScheme scheme,
                                                      std::shared_ptr<DiaryArtwork> artwork) {
    // Without artwork the loading is skipped and the card is drawn with a null cache in its
    // environment.
    if (artwork) {
        // Into the cache's memory first: the card's covers are drawn in one synchronous pass.
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < recap.topTracks.size() && i < 5; ++i) keys.push_back(recap.topTracks[i].cover);
        for (std::size_t i = 0; i < recap.topArtists.size() && i < 5; ++i) keys.push_back(recap.topArtists[i].cover);
        // Copied once before the first wait, so the loop tests every key against the same set.
        // Keys outside it are skipped, not awaited.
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
    // The host starts at zero size because the card is measured through it. With no size proposed,
    // 400 x 560 plus 28 on each side gives 456 x 616 points, which must be set before rendering.
    ViewHost host(card, {0, 0}, scale);
    const auto size = host.sizeThatFits({std::nullopt, std::nullopt});
    // Written as negations so that a NaN is refused along with zero and negative sizes.
    if (!(size.width > 0) || !(size.height > 0)) co_return std::nullopt;
    host.setSize(size);
    auto image = host.render();
    if (!image) co_return std::nullopt;
    auto png = platform::encodePNG(*image);
    if (png.empty()) co_return std::nullopt;
    co_return platform::Data(std::move(png));
}

// Only "Copy Image" works from the bytes in memory. The other two entries pass on the path, so the
// file must still exist when they are chosen.
std::shared_ptr<platform::Menu> shareMenu(const std::filesystem::path& file, platform::Data png, ShareEnvironment env) {
    auto menu = std::make_shared<platform::Menu>();
    // Shared, so copying the menu action does not copy the image.
    auto bytes = std::make_shared<const std::string>(png.begin(), png.end());
    menu->addItem(platform::MenuItem::make("Copy Image", [env, bytes] {
        auto pasteboard = serverOf(env).pasteboard(platform::PasteboardName::general);
        if (!pasteboard) return;
        pasteboard->clearContents();
        if (!pasteboard->writeData({{"image/png", *bytes}})) shareLog().error("the week's card is too large for the clipboard");
    }));
    menu->addItem(platform::MenuItem::make("Open With\u2026", [env, file] {
        auto portal = env.portal ? env.portal() : platform::portal::DesktopPortal::make();
        if (!portal) return;
        // The callback holds `portal` to keep it alive until the answer comes. Only `unavailable`
        // is logged; other results pass silently.
        portal->openLocalFile(file, true, [portal](platform::portal::PortalStatus status) {
            if (status == platform::portal::PortalStatus::unavailable)
                shareLog().info("the week's card was not opened: no desktop portal offers a choice of programs");
        });
    }));
    menu->addItem(platform::MenuItem::make("Show in Files", [env, file] {
        auto workspace = env.workspace ? env.workspace : platform::Workspace::shared();
        workspace->reveal({platform::URL::fileURL(file.string(), false)});
    }));
    return menu;
}

void share(WeekRecap recap, std::shared_ptr<DiaryService> service, ShareEnvironment env) {
    if (!service) return;
    auto& server = serverOf(env);
    if (!server.keyWindow()) return;
    const auto scheme = platform::ui::desktopColorScheme();
    // Taken before the drawing and writing, so the menu opens where the pointer was when sharing
    // began, even if it has moved since.
    const platform::Point anchor = server.mouseLocation();
    auto folder = env.folder ? env.folder : platform::paths::userTemporaryDirectory();
    if (!folder) {
        shareLog().error("the week's card was not shared: no private folder for it");
        return;
    }
    // Must be worked out before `recap` is moved into the task below.
    const auto file = *folder / fileName(recap, service->calendar());
    (void)platform::spawn([recap = std::move(recap), calendar = service->calendar(), artwork = service->artwork(), scheme, file,
                           anchor, env]() -> platform::Task<void> {
        auto data = co_await pngData(recap, calendar, scheme, artwork);
        if (!data) co_return;
        // Mode 0600 lets only the file's owner read and write it. After a failed write neither the
        // menu nor `onOffered` follows.
        try {
            platform::FileManager::defaultManager()->atomicWrite(file, *data, 0600);
        } catch (const std::exception& e) {
            shareLog().error("the week's card could not be written for sharing: ", e.what());
            co_return;
        }
        // The bytes are given away only here, since the write above still needed them.
        serverOf(env).popUpMenu(shareMenu(file, std::move(*data), env), anchor);
        if (env.onOffered) env.onOffered(file);
    });
}

}  // namespace RecapExport

}  // namespace tolvin
