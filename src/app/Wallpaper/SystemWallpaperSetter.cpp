/*
 * Reads and replaces the desktop picture of one screen at a time, through whichever mechanism the
 * session offers. A call checks that the screen is attached, then branches on a back end that is
 * worked out once and kept. GNOME's settings and the X root each hold one picture for the whole
 * desktop, so changing one screen there means first reading what the others show, then drawing
 * them together and storing a record of each screen's state with the result. Later reads look for
 * that record first, and otherwise describe what is shown, writing a PNG where no file exists.
 */
#include "app/Wallpaper/SystemWallpaperSetter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

#include "app/Island/DisplayFleet.h"
#include "core/App/ProductIdentity.h"
#include "core/Wallpaper/DesktopPictureRecords.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/graphics/Image.h"
#include "platform/windows/DesktopWindows.h"
#include "platform/windows/HeadlessWindowServer.h"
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

// Matches whole colon-separated pieces in any letter case: "ubuntu:GNOME" has the part GNOME,
// "GNOME-Classic" does not. The list is upper-cased here but part is not, so callers pass it in
// capitals.
bool hasPart(std::string_view desktops, std::string_view part) {
    const std::string all = upper(desktops);
    std::size_t start = 0;
    while (start <= all.size()) {
        // With no further colon, find gives npos, which min turns into the end of the text. The
        // last piece is then tested and start becomes size + 1, which ends the loop.
        const std::size_t end = std::min(all.find(':', start), all.size());
        if (std::string_view(all).substr(start, end - start) == part) return true;
        start = end + 1;
    }
    return false;
}

// Rounds to the nearest pixel: 1706.6 points at scale 1.5 make 2559.9 and so 2560, where a plain
// cast would give 2559.
int roundedPixels(double points, double scale) { return int(std::lround(points * scale)); }

}  // namespace

// The order of the tests decides mixed cases. The headless server wins over any desktop name,
// "KDE:GNOME" counts as KDE, and GNOME is settled before otherDesktopWindow is looked at, so a
// desktop window there does not change the answer.
Backend SystemWallpaperSetter::chooseBackend(std::string_view currentDesktop, std::string_view server,
                                             bool otherDesktopWindow) {
    if (server == "headless") return Backend::memory;
    if (hasPart(currentDesktop, "KDE") || hasPart(currentDesktop, "XFCE")) return Backend::desktopDrawsOwnPicture;
    if (hasPart(currentDesktop, "GNOME")) return Backend::gnome;
    if (otherDesktopWindow) return Backend::desktopDrawsOwnPicture;
    if (server == "x11") return Backend::rootPicture;
    return Backend::unavailable;
}

// The answer is kept for the life of the object, so a later change of the environment or of the
// open windows has no effect on it.
Backend SystemWallpaperSetter::backend() {
    if (!backend_) {
        std::string desktop;
        if (options_.currentDesktop) desktop = *options_.currentDesktop;
        else if (const char* env = std::getenv("XDG_CURRENT_DESKTOP")) desktop = env;
        const std::string server = options_.server ? *options_.server : platform::WindowServer::shared().name();
        bool desktopWindow = false;
        // The window list is asked for only where chooseBackend could use it: on X11 and outside
        // GNOME. Elsewhere the flag stays false.
        if (server == "x11" && !hasPart(desktop, "GNOME"))
            desktopWindow = options_.otherDesktopWindow ? options_.otherDesktopWindow()
                                                        : !platform::otherProgramsDesktopWindows().empty();
        backend_ = chooseBackend(desktop, server, desktopWindow);
    }
    return *backend_;
}

std::vector<WallpaperScreen> SystemWallpaperSetter::screens() {
    return options_.screens ? options_.screens() : attachedScreens();
}

std::vector<WallpaperScreen> SystemWallpaperSetter::attachedScreens() {
    std::vector<WallpaperScreen> out;
    const auto& server = platform::WindowServer::shared();
    const auto infos = DisplayFleet::connectedScreens(server);
    const auto& list = server.screens();
    // The two lists are paired by index, ids from one and frames from the other, so the loop stops
    // at the shorter. With a first screen 1080 high at y 0 and a second 1440 high at y 0, both at
    // scale 1, the second gets pixelY 0 + 1080 - 0 - 1440 = -360: it starts 360 pixels above the
    // first one's top.
    for (std::size_t i = 0; i < infos.size() && i < list.size(); ++i)
        out.push_back({infos[i].id, roundedPixels(list[i].frame.size.width, list[i].backingScaleFactor),
                       roundedPixels(list[i].frame.size.height, list[i].backingScaleFactor),
                       roundedPixels(list[i].frame.origin.x, list[i].backingScaleFactor),
                       // Frames have y up from the first screen's bottom; pixels, y down from its top.
                       roundedPixels(list[0].frame.origin.y + list[0].frame.size.height - list[i].frame.origin.y -
                                         list[i].frame.size.height,
                                     list[i].backingScaleFactor),
                        list[i].localizedName});
    return out;
}

std::vector<std::string> SystemWallpaperSetter::screenIDs() {
    std::vector<std::string> ids;
    for (const auto& s : screens()) ids.push_back(s.id);
    return ids;
}

// Two scalings share "scaled", so the way back through fitting is not exact: proportionallyDown
// returns as proportionallyUpOrDown without clipping.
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
    // A tiled "wallpaper" has no scaling of its own here and is read as an unscaled picture, which
    // pictureOptions would write back as "centered".
    if (options == "centered" || options == "wallpaper") return {WallpaperScaling::none, false};
    return {WallpaperScaling::proportionallyUpOrDown, true};  // zoom, spanned, anything newer
}

namespace {

// A screen's rectangle and what it shows, as the root and spanned pictures draw it.
platform::RootPicturePart pictureFor(const WallpaperScreen& screen, const WallpaperState* state, int originX,
                                     int originY) {
    // The origin is the top left corner of the picture being drawn. A screen at x 1920 in a
    // picture whose left edge is at -1280 lands at 3200.
    platform::RootPicturePart part{screen.pixelX - originX, screen.pixelY - originY, screen.pixelWidth,
                                   screen.pixelHeight};
    // A screen with no known state still gets its rectangle, but no file, and keeps the part's
    // default colour and fit.
    if (!state) return part;
    part.file = state->url.path();
    const std::string options = SystemWallpaperSetter::pictureOptions(state->scaling, state->allowClipping);
    // Goes through the option names so that root, spanned and plain GNOME pictures fit a given
    // state by the same rule; "centered" falls to the last branch.
    part.fit = options == "zoom"        ? platform::RootFit::fill
               : options == "scaled"    ? platform::RootFit::fit
               : options == "stretched" ? platform::RootFit::stretch
                                        : platform::RootFit::centre;
    if (state->fillColor)
        std::tie(part.red, part.green, part.blue) = std::tuple(state->fillColor->r, state->fillColor->g, state->fillColor->b);
    return part;
}

using DesktopPictureRecords::spannedPrefix;

// The record beside a spanned picture of ours; none for any other picture.
std::optional<std::map<std::string, WallpaperState>> spannedStates(const fs::path& picture) {
    // The name alone decides whether a record is looked for, and the record has the picture's name
    // with .json in place of .png.
    const std::string name = picture.filename().string();
    if (!name.starts_with(spannedPrefix) || picture.extension() != ".png") return std::nullopt;
    try {
        const auto bytes = platform::FileManager::defaultManager()->readFile(fs::path(picture).replace_extension(".json"),
                                                                               1 << 20);
        return DesktopPictureRecords::parseSpannedRecord(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
    } catch (...) {
        // A missing or unreadable record gives none, and callers then treat the picture as an
        // ordinary file.
        return std::nullopt;
    }
}

}  // namespace

// An empty path means there is no place to write, and callers test for it before building a file
// name. A folder given in the options is used as it stands, without the Wallpapers/Previous
// levels.
fs::path SystemWallpaperSetter::previousFolder() const {
    if (!options_.previousFolder.empty()) return options_.previousFolder;
    const auto support = platform::FileManager::defaultManager()->applicationSupportDirectory();
    if (!support) return {};
    return *support / ProductInfo::supportFolderName / "Wallpapers" / "Previous";
}

std::optional<platform::URL> SystemWallpaperSetter::colourPicture(const WallpaperFill& fill) {
    const fs::path folder = previousFolder();
    if (folder.empty()) return std::nullopt;
    const std::string text = DesktopPictureRecords::colourText(fill);
    // The name comes from the colour, less the first character of its text, so reading the same
    // colour again rewrites one file instead of adding another.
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

// None means that the screen is not attached or that its picture cannot be described. Reading can
// write: a plain colour or another program's root picture is saved to the previous folder so that
// the state has a file to name.
std::optional<WallpaperState> SystemWallpaperSetter::state(const std::string& screenID) {
    const auto ids = screenIDs();
    if (std::find(ids.begin(), ids.end(), screenID) == ids.end()) return std::nullopt;
    switch (backend()) {
    case Backend::memory: {
        // Found only after an earlier set for this screen; until then the memory back end has no
        // state to give.
        const auto it = memory_.find(screenID);
        return it == memory_.end() ? std::nullopt : std::optional(it->second);
    }
    case Backend::gnome: {
        const auto background = platform::readDesktopBackground(options_.gsettings);
        if (!background) return std::nullopt;
        WallpaperState s;
        std::tie(s.scaling, s.allowClipping) = fitting(background->options);
        s.fillColor = DesktopPictureRecords::colour(background->primaryColor);
        const auto& picture = background->shown();
        // For a spanned picture of ours the state is the screen's own entry in the record, with
        // its original file and fitting. If the record or the entry is missing, the code below
        // returns the composed file itself, which fitting reads as filling and clipped.
        if (picture && background->options == "spanned" && picture->parent_path() == spannedFolder())
            if (const auto states = spannedStates(*picture))
                if (const auto it = states->find(screenID); it != states->end()) return it->second;
        // The option "none" hides the picture even if the settings still name a file, so that case
        // goes on to the plain colour.
        if (picture && background->options != "none") {
            s.url = platform::URL::fileURL(picture->string());
            return s;
        }
        // A plain colour: kept as a picture of it, so an undo can put it back.
        if (!s.fillColor) return std::nullopt;
        const auto file = colourPicture(*s.fillColor);
        if (!file) return std::nullopt;
        s.url = *file;
        // One flat colour looks the same at any stretch, so stretching the small square covers the
        // whole screen.
        s.scaling = WallpaperScaling::axesIndependently;
        s.allowClipping = false;
        return s;
    }
    case Backend::rootPicture: {
        for (const auto& s : screens())
            if (s.id == screenID) return rootState(s);
        return std::nullopt;
    }
    case Backend::desktopDrawsOwnPicture:
    case Backend::unavailable: return std::nullopt;
    }
    return std::nullopt;
}

// Expects a screen from the current list, because its pixel rectangle picks the area that is
// copied from the root.
std::optional<WallpaperState> SystemWallpaperSetter::rootState(const WallpaperScreen& screen) {
    const auto shown = platform::readRootPicture(rootRecordProperty, options_.display);
    if (!shown || !shown->pixmap) return std::nullopt;
    // The record counts only while the pixmap it names is the one on the root. When another
    // program has put up its own pixmap, a record left behind no longer matches and the screen is
    // copied as an image instead.
    if (shown->record)
        if (const auto record = DesktopPictureRecords::parseRootRecord(*shown->record); record && record->first == shown->pixmap)
            if (const auto it = record->second.find(screen.id); it != record->second.end()) return it->second;
    // Another program's picture: kept as a picture of what this screen shows, so an undo puts it back.
    const auto image = platform::rootPictureImage(screen.pixelX, screen.pixelY, screen.pixelWidth, screen.pixelHeight,
                                                  options_.display);
    const fs::path folder = previousFolder();
    if (!image || folder.empty()) return std::nullopt;
    // The pixmap and the rectangle make the name, so different screens of one root picture get
    // different files: pixmap 0x1a00003 at 1920,0 gives "root-01a00003-1920-0-1920x1080.png".
    // Eight hex digits and four numbers of up to 11 characters need 65 characters, which fits the
    // buffer.
    char name[96];
    std::snprintf(name, sizeof name, "root-%08x-%d-%d-%dx%d.png", unsigned(shown->pixmap), screen.pixelX,
                  screen.pixelY, screen.pixelWidth, screen.pixelHeight);
    try {
        platform::FileManager::defaultManager()->createDirectory(folder, true, 0700);
    } catch (...) {
        return std::nullopt;
    }
    if (!platform::writePNG(*image, (folder / name).string())) return std::nullopt;
    // The image already has the screen's pixel size, so stretching it over the same screen leaves
    // it unchanged.
    return WallpaperState{platform::URL::fileURL((folder / name).string()), WallpaperScaling::axesIndependently, false,
                          std::nullopt};
}

void SystemWallpaperSetter::setRoot(const WallpaperState& state, const std::string& screenID,
                                    const std::vector<WallpaperScreen>& all) {
    if (!state.url.isFileURL()) throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
    // One pixmap holds every screen: the others keep what they show.
    std::map<std::string, WallpaperState> states;
    // Must run before setRootPicture: rootState reads the root as it is now, and once the new
    // pixmap is up the other screens' pictures could no longer be taken from the old one.
    for (const auto& s : all) {
        if (s.id == screenID) states[s.id] = state;
        else if (auto kept = rootState(s)) states[s.id] = std::move(*kept);
    }
    std::vector<platform::RootPicturePart> parts;
    for (const auto& s : all) {
        const auto it = states.find(s.id);
        // The origin is 0,0 because the parts are placed in X screen coordinates, which is what
        // pixelX and pixelY hold.
        parts.push_back(pictureFor(s, it == states.end() ? nullptr : &it->second, 0, 0));
        parts.back().required = s.id == screenID;
    }
    // The record has to name the pixmap, whose id is not known beforehand, so it is built in a
    // callback that receives the id. rootState later compares that id with the pixmap shown.
    const auto set = platform::setRootPicture(
        parts, rootRecordProperty, [&](std::uint32_t pixmap) { return DesktopPictureRecords::rootRecord(pixmap, states); }, options_.display);
    if (!set) throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
}

void SystemWallpaperSetter::setMemory(const WallpaperState& state, const std::string& screenID) {
    // The headless server shows it under its windows, as a desktop would.
    auto* server = dynamic_cast<platform::HeadlessWindowServer*>(&platform::WindowServer::shared());
    // The shared server may be of another kind when the options name "headless" themselves. The
    // list is then empty, the loop does not touch the null pointer, and the state is just
    // remembered.
    const auto infos = server ? DisplayFleet::connectedScreens(*server) : std::vector<DisplayInfo>();
    for (std::size_t i = 0; i < infos.size() && i < server->screens().size(); ++i) {
        // Skipping a screen without a display number here is what allows displayNumber to be
        // dereferenced below.
        if (infos[i].id != screenID || !server->screens()[i].displayNumber) continue;
        const auto& screen = server->screens()[i];
        platform::HeadlessWindowServer::DesktopPicture picture;
        const double scale = screen.backingScaleFactor;
        platform::ImageDecodeOptions decode;
        // Limits the decoded size to twice the screen's longer side in pixels: 1920 by 1080 points
        // at scale 2 give 2 * 1920 * 2 = 7680.
        decode.maxPixelSize = int(2 * std::max(screen.frame.width(), screen.frame.height()) * scale);
        // A file that does not load shows as its fill alone, as a desktop shows a missing picture.
        picture.image = state.url.isFileURL() ? platform::loadImage(state.url.path(), decode).image : nullptr;
        const std::string options = pictureOptions(state.scaling, state.allowClipping);
        using Fit = platform::HeadlessWindowServer::PictureFit;
        picture.fit = options == "zoom" ? Fit::fill : options == "scaled" ? Fit::fit : options == "stretched" ? Fit::stretch : Fit::centre;
        if (state.fillColor) picture.colour = platform::Color(state.fillColor->r, state.fillColor->g, state.fillColor->b, 1);
        server->setDesktopPicture(*screen.displayNumber, std::move(picture));
    }
    // Stored even when the image did not load, so state gives back exactly what was set.
    memory_[screenID] = state;
}

// None and an empty set differ: none says the root could not be read, so nothing is known about
// files in use, while empty says that no picture of ours is shown.
std::optional<std::set<platform::URL>> SystemWallpaperSetter::rootReferencedFileURLs(const std::string& display) {
    const auto shown = platform::readRootPicture(rootRecordProperty, display);
    if (!shown) return std::nullopt;
    std::set<platform::URL> urls;
    if (shown->pixmap && shown->record)
        if (const auto record = DesktopPictureRecords::parseRootRecord(*shown->record); record && record->first == shown->pixmap)
            for (const auto& [id, state] : record->second) urls.insert(state.url.standardized());
    return urls;
}

// An unknown screen is reported first, as noScreen, whatever the back end. The list taken here is
// handed on, so the check and the drawing work from the same screens.
void SystemWallpaperSetter::set(const WallpaperState& state, const std::string& screenID) {
    const auto all = screens();
    if (std::none_of(all.begin(), all.end(), [&](const WallpaperScreen& s) { return s.id == screenID; }))
        throw WallpaperSetterError(WallpaperSetterError::Kind::noScreen);
    switch (backend()) {
    case Backend::memory: return setMemory(state, screenID);
    case Backend::desktopDrawsOwnPicture: throw WallpaperSetterError(WallpaperSetterError::Kind::desktopDrawsOwnPicture);
    case Backend::unavailable: throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
    case Backend::rootPicture: setRoot(state, screenID, all); return;
    case Backend::gnome: break;
    }
    if (!state.url.isFileURL()) throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
    // One picture stands for every monitor: a picture per screen is composed into it.
    if (all.size() > 1) return setSpanned(state, screenID, all);
    std::string fill;
    if (state.fillColor) {
        fill = DesktopPictureRecords::colourText(*state.fillColor);
    } else {
        const auto background = platform::readDesktopBackground(options_.gsettings);
        // Without a colour in the state the desktop keeps its present one, provided it can be
        // parsed; otherwise black is written.
        fill = background && DesktopPictureRecords::colour(background->primaryColor) ? background->primaryColor : "#000000";
    }
    if (!platform::writeDesktopBackground(state.url.path(), pictureOptions(state.scaling, state.allowClipping), fill,
                                          options_.gsettings))
        throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
}

// A spanned picture counts along with the files it was composed from. Those are still needed,
// because setting one screen later draws the others again from the files their recorded states
// name.
std::optional<std::set<platform::URL>> SystemWallpaperSetter::referencedFileURLs(const platform::GSettingsAccess& access) {
    const auto background = platform::readDesktopBackground(access);
    if (!background) return std::nullopt;
    std::set<platform::URL> urls;
    for (const auto& p : {background->picture, background->pictureDark, background->screensaverPicture}) {
        if (!p) continue;
        urls.insert(platform::URL::fileURL(p->string()).standardized());
        if (const auto states = spannedStates(*p))
            for (const auto& [id, state] : *states) urls.insert(state.url.standardized());
    }
    return urls;
}

// A sibling of the previous folder: ".../Wallpapers/Previous" gives ".../Wallpapers/Spanned". The
// empty case is passed on, since appending to it would give a path relative to the working
// directory.
fs::path SystemWallpaperSetter::spannedFolder() const {
    const fs::path previous = previousFolder();
    return previous.empty() ? fs::path() : previous.parent_path() / "Spanned";
}

void SystemWallpaperSetter::setSpanned(const WallpaperState& state, const std::string& screenID,
                                       const std::vector<WallpaperScreen>& all) {
    // The other screens keep what they show.
    std::map<std::string, WallpaperState> states;
    // Read before the settings change, while they still name the old spanned picture and its
    // record. A screen whose state cannot be read is left out of the map and drawn without a file.
    for (const auto& s : all) {
        if (s.id == screenID) states[s.id] = state;
        else if (auto kept = this->state(s.id)) states[s.id] = std::move(*kept);
    }
    // Finds the rectangle around all screens; set has made sure there are at least two. With
    // 1920x1080 at 0,0 and 2560x1440 at 1920,-360 it runs from 0,-360 to 4480,1080, so the picture
    // is 4480 by 1440, with the first screen drawn at 0,360 and the second at 1920,0.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const auto& s : all) {
        left = std::min(left, s.pixelX);
        top = std::min(top, s.pixelY);
        right = std::max(right, s.pixelX + s.pixelWidth);
        bottom = std::max(bottom, s.pixelY + s.pixelHeight);
    }
    std::vector<platform::RootPicturePart> parts;
    for (const auto& s : all) {
        const auto it = states.find(s.id);
        parts.push_back(pictureFor(s, it == states.end() ? nullptr : &it->second, left, top));
        parts.back().required = s.id == screenID;
    }
    const fs::path folder = spannedFolder();
    if (folder.empty()) throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
    const auto files = platform::FileManager::defaultManager();
    // A new name each time: the desktop reloads a picture only when its address changes.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    std::string stem;
    // The empty stem forces a first pass. If "spanned-5000.png" already exists, the next names
    // tried are "spanned-5000-1" and "spanned-5000-2".
    for (int n = 0; stem.empty() || fs::exists(folder / (stem + ".png")); ++n)
        stem = std::string(spannedPrefix) + std::to_string(now) + (n ? "-" + std::to_string(n) : "");
    const fs::path picture = folder / (stem + ".png"), record = folder / (stem + ".json");
    // Picture and record are both written before the settings point at them, so a failure in this
    // block leaves the desktop on its old picture.
    try {
        files->createDirectory(folder, true, 0700);
        if (!platform::writeComposedPicture(parts, right - left, bottom - top, picture))
            throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
        const std::string text = DesktopPictureRecords::spannedRecord(picture.filename().string(), states);
        files->atomicWrite(record, platform::Data(text.begin(), text.end()), 0600);
    } catch (const WallpaperSetterError&) {
        // Passed on as it is; without this clause the one below would catch it too.
        throw;
    } catch (...) {
        // The record could not be completed, so its picture goes as well. The error code overload
        // keeps a failed removal from replacing the error thrown next.
        std::error_code error;
        fs::remove(picture, error);
        throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
    }
    // The states' own fill colours are already drawn into their parts, so the desktop's colour is
    // kept here and not taken from the state.
    std::string fill = "#000000";
    if (const auto background = platform::readDesktopBackground(options_.gsettings); background && DesktopPictureRecords::colour(background->primaryColor))
        fill = background->primaryColor;
    std::error_code error;
    // If the settings refuse the new picture, the new pair is removed. The old pair is still
    // there, because older files are cleared only after this succeeds.
    if (!platform::writeDesktopBackground(picture, "spanned", fill, options_.gsettings)) {
        fs::remove(picture, error);
        fs::remove(record, error);
        throw WallpaperSetterError(WallpaperSetterError::Kind::unavailable);
    }
    // The pictures this one replaces.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Comparing stems spares both the .png and the .json of the new picture: with stem
        // "spanned-5000", "spanned-4000.png" and "spanned-4000.json" go. Files without the prefix
        // are left alone.
        if (name.starts_with(spannedPrefix) && entry.path().stem() != stem && entry.is_regular_file(error))
            fs::remove(entry.path(), error);
    }
}

}  // namespace tolvin
