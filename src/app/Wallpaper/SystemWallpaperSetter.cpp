#include "app/Wallpaper/SystemWallpaperSetter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

#include "app/Island/DisplayFleet.h"
#include "core/App/ProductIdentity.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "platform/windows/DesktopWindows.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace fs = std::filesystem;
using Backend = SystemWallpaperSetter::Backend;

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return out;
}

bool hasPart(std::string_view desktops, std::string_view part) {
    const std::string all = upper(desktops);
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find(':', start), all.size());
        if (std::string_view(all).substr(start, end - start) == part) return true;
        start = end + 1;
    }
    return false;
}

int roundedPixels(double points, double scale) { return int(std::lround(points * scale)); }

}  // namespace

Backend SystemWallpaperSetter::chooseBackend(std::string_view currentDesktop, std::string_view server,
                                             bool otherDesktopWindow) {
    if (server == "headless") return Backend::memory;
    if (hasPart(currentDesktop, "KDE") || hasPart(currentDesktop, "XFCE")) return Backend::desktopDrawsOwnPicture;
    if (hasPart(currentDesktop, "GNOME")) return Backend::gnome;
    if (otherDesktopWindow) return Backend::desktopDrawsOwnPicture;
    return Backend::unavailable;
}

Backend SystemWallpaperSetter::backend() {
    if (!backend_) {
        std::string desktop;
        if (options_.currentDesktop) desktop = *options_.currentDesktop;
        else if (const char* env = std::getenv("XDG_CURRENT_DESKTOP")) desktop = env;
        const std::string server = options_.server ? *options_.server : platform::WindowServer::shared().name();
        bool desktopWindow = false;
        if (server == "x11" && !hasPart(desktop, "GNOME"))
            desktopWindow = options_.otherDesktopWindow ? options_.otherDesktopWindow()
                                                        : !platform::otherProgramsDesktopWindows().empty();
        backend_ = chooseBackend(desktop, server, desktopWindow);
    }
    return *backend_;
}

std::vector<WallpaperScreen> SystemWallpaperSetter::screens() {
    if (options_.screens) return options_.screens();
    std::vector<WallpaperScreen> out;
    const auto& server = platform::WindowServer::shared();
    const auto infos = DisplayFleet::connectedScreens(server);
    const auto& list = server.screens();
    for (std::size_t i = 0; i < infos.size() && i < list.size(); ++i)
        out.push_back({infos[i].id, roundedPixels(list[i].frame.size.width, list[i].backingScaleFactor),
                       roundedPixels(list[i].frame.size.height, list[i].backingScaleFactor)});
    return out;
}

std::vector<std::string> SystemWallpaperSetter::screenIDs() {
    std::vector<std::string> ids;
    for (const auto& s : screens()) ids.push_back(s.id);
    return ids;
}

std::string SystemWallpaperSetter::pictureOptions(WallpaperScaling scaling, bool allowClipping) {
    switch (scaling) {
    case WallpaperScaling::proportionallyUpOrDown: return allowClipping ? "zoom" : "scaled";
    case WallpaperScaling::proportionallyDown: return "scaled";
    case WallpaperScaling::axesIndependently: return "stretched";
    case WallpaperScaling::none: return "centered";
    }
    return "zoom";
}

std::pair<WallpaperScaling, bool> SystemWallpaperSetter::fitting(std::string_view options) {
    if (options == "scaled") return {WallpaperScaling::proportionallyUpOrDown, false};
    if (options == "stretched") return {WallpaperScaling::axesIndependently, false};
    if (options == "centered" || options == "wallpaper") return {WallpaperScaling::none, false};
    return {WallpaperScaling::proportionallyUpOrDown, true};  // zoom, spanned, anything newer
}

std::string SystemWallpaperSetter::colourText(const WallpaperFill& fill) {
    auto byte = [](double v) { return std::isfinite(v) ? int(std::lround(std::clamp(v, 0.0, 1.0) * 255)) : 0; };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(fill.r), byte(fill.g), byte(fill.b));
    return text;
}

std::optional<WallpaperFill> SystemWallpaperSetter::colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        int byte = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[1 + i * 2 + k];
            const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
            if (d < 0) return std::nullopt;
            byte = byte * 16 + d;
        }
        v[i] = byte;
    }
    return WallpaperFill{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, 1};
}

fs::path SystemWallpaperSetter::previousFolder() const {
    if (!options_.previousFolder.empty()) return options_.previousFolder;
    const auto support = platform::FileManager::defaultManager()->applicationSupportDirectory();
    if (!support) return {};
    return *support / ProductInfo::supportFolderName / "Wallpapers" / "Previous";
}

std::optional<platform::URL> SystemWallpaperSetter::colourPicture(const WallpaperFill& fill) {
    const fs::path folder = previousFolder();
    if (folder.empty()) return std::nullopt;
    const std::string text = colourText(fill);
    const fs::path file = folder / ("colour-" + text.substr(1) + ".png");
    try {
        platform::FileManager::defaultManager()->createDirectory(folder, true, 0700);
        const auto image = platform::Image::filled(64, 64, platform::Color(fill.r, fill.g, fill.b, 1));
        if (!image || !platform::writePNG(*image, file.string())) return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return platform::URL::fileURL(file.string());
}

std::optional<WallpaperState> SystemWallpaperSetter::state(const std::string& screenID) {
    const auto ids = screenIDs();
    if (std::find(ids.begin(), ids.end(), screenID) == ids.end()) return std::nullopt;
    switch (backend()) {
    case Backend::memory: {
        const auto it = memory_.find(screenID);
        return it == memory_.end() ? std::nullopt : std::optional(it->second);
    }
    case Backend::gnome: {
        const auto background = platform::readDesktopBackground(options_.gsettings);
        if (!background) return std::nullopt;
        WallpaperState s;
        std::tie(s.scaling, s.allowClipping) = fitting(background->options);
        s.fillColor = colour(background->primaryColor);
        const auto& picture = background->shown();
        if (picture && background->options != "none") {
            s.url = platform::URL::fileURL(picture->string());
            return s;
        }
        // A plain colour: kept as a picture of it, so an undo can put it back.
        if (!s.fillColor) return std::nullopt;
        const auto file = colourPicture(*s.fillColor);
        if (!file) return std::nullopt;
        s.url = *file;
        s.scaling = WallpaperScaling::axesIndependently;
        s.allowClipping = false;
        return s;
    }
    case Backend::desktopDrawsOwnPicture:
    case Backend::unavailable: return std::nullopt;
    }
    return std::nullopt;
}

void SystemWallpaperSetter::set(const WallpaperState& state, const std::string& screenID) {
    const auto all = screens();
    if (std::none_of(all.begin(), all.end(), [&](const WallpaperScreen& s) { return s.id == screenID; }))
        throw WallpaperSetterError(WallpaperSetterError::Kind::noScreen);
    switch (backend()) {
    case Backend::memory: memory_[screenID] = state; return;
    case Backend::desktopDrawsOwnPicture: throw WallpaperSetterError(WallpaperSetterError::Kind::desktopDrawsOwnPicture);
    case Backend::unavailable: throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
    case Backend::gnome: break;
    }
    // One picture stands for every monitor here; a picture per screen needs them composed.
    if (all.size() != 1 || !state.url.isFileURL()) throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
    std::string fill;
    if (state.fillColor) {
        fill = colourText(*state.fillColor);
    } else {
        const auto background = platform::readDesktopBackground(options_.gsettings);
        fill = background && colour(background->primaryColor) ? background->primaryColor : "#000000";
    }
    if (!platform::writeDesktopBackground(state.url.path(), pictureOptions(state.scaling, state.allowClipping), fill,
                                          options_.gsettings))
        throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
}

std::optional<std::set<platform::URL>> SystemWallpaperSetter::referencedFileURLs(const platform::GSettingsAccess& access) {
    const auto background = platform::readDesktopBackground(access);
    if (!background) return std::nullopt;
    std::set<platform::URL> urls;
    for (const auto& p : {background->picture, background->pictureDark, background->screensaverPicture})
        if (p) urls.insert(platform::URL::fileURL(p->string()).standardized());
    return urls;
}

}  // namespace tolvin
