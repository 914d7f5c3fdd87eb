#pragma once
// The week's card as a PNG: its covers loaded into the artwork cache first, so the card draws in
// one pass, then padded by 28 points on a grey of the chosen appearance and drawn at two pixels
// a point (a 400 x 560 card gives 912 x 1232 pixels). Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Diary/DiaryArtwork.h"
#include "core/Diary/WeekRecap.h"
#include "platform/foundation/Data.h"
#include "platform/runtime/Task.h"
#include "platform/text/Calendar.h"
#include "platform/ui/Types.h"

namespace platform {
class Menu;
class WindowServer;
class Workspace;
}  // namespace platform
namespace platform::portal {
class DesktopPortal;
}

namespace tolvin {

class DiaryService;

namespace RecapExport {

inline constexpr double padding = 28;
inline constexpr double scale = 2;

// "Vantor week 2025-06-09.png": the week's first day, whatever day is selected.
std::string fileName(const WeekRecap& recap, const platform::text::Calendar& calendar);

// The card as PNG data, or none when it cannot be drawn or encoded.
platform::Task<std::optional<platform::Data>> pngData(WeekRecap recap, platform::text::Calendar calendar,
                                                      platform::ui::ColorScheme scheme,
                                                      std::shared_ptr<DiaryArtwork> artwork);

// Where sharing reaches the desktop; each empty part is the shared one.
struct ShareEnvironment {
    std::shared_ptr<platform::WindowServer> server;
    std::function<std::shared_ptr<platform::portal::DesktopPortal>()> portal;  // for "Open With…"
    std::shared_ptr<platform::Workspace> workspace;                          // for "Show in Files"
    std::optional<std::filesystem::path> folder;  // the private temporary folder when absent
    // Told the written file once the menu is up (tests).
    std::function<void(const std::filesystem::path&)> onOffered;
};

// The card in the desktop's light or dark, written to the private temporary folder under the
// export's name, then offered in a menu at the pointer: "Copy Image", "Open With…", "Show in
// Files". Nothing without a key window; nothing shown when the card cannot be drawn or written.
// The file stays; sharing the week again overwrites it.
void share(WeekRecap recap, std::shared_ptr<DiaryService> service, ShareEnvironment environment = {});

// The share menu's entries for the written file.
std::shared_ptr<platform::Menu> shareMenu(const std::filesystem::path& file, platform::Data png, ShareEnvironment environment);

}  // namespace RecapExport

}  // namespace tolvin
