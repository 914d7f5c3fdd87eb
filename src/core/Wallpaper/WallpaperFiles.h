#pragma once
// Rendered wallpaper files carry the pixel size they were made for in their name, and wallpaper
// requests run one at a time with at most one ranked request waiting.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <map>
#include <variant>
#include <vector>

#include "core/App/InitialValues.h"
#include "core/Wallpaper/CoverWallpaperFollow.h"
#include "core/Wallpaper/WallpaperHistory.h"
#include "platform/foundation/URL.h"

namespace tolvin {

namespace WallpaperFileName {
// "<choice id>-<width>x<height>-<token>", without extension; the id may hold "-", the token not.
std::string make(const std::string& choiceID, int width, int height, const std::string& token);
// The size the name carries; none for a name without one, or with a number that is not a whole
// number of at least 1 that fits an int.
std::optional<std::pair<int, int>> size(const platform::URL& file);
// The same from the file's name (its last path component, unescaped).
std::optional<std::pair<int, int>> sizeInName(std::string_view name);
// A file whose name carries no size is not held against a display.
bool fits(const platform::URL& file, int width, int height);
}  // namespace WallpaperFileName

struct WallpaperDisplay {
    std::string id;
    std::optional<platform::URL> picture;  // what it shows now
    int width = 0, height = 0;             // pixels
    bool operator==(const WallpaperDisplay&) const = default;
};

struct WallpaperDisplayAction {
    enum class Kind { set, upToDate, render, leave };
    Kind kind = Kind::leave;
    std::optional<platform::URL> url;  // set

    static WallpaperDisplayAction set(platform::URL url) { return {Kind::set, std::move(url)}; }
    static WallpaperDisplayAction upToDate() { return {Kind::upToDate, std::nullopt}; }
    static WallpaperDisplayAction render() { return {Kind::render, std::nullopt}; }
    static WallpaperDisplayAction leave() { return {Kind::leave, std::nullopt}; }
    bool operator==(const WallpaperDisplayAction&) const = default;
};

namespace WallpaperRefresh {
// What a change of displays asks of each display the record names: nothing, an existing file
// (its own, or one made for another display of the same size), a new picture, or to be left alone.
std::map<std::string, WallpaperDisplayAction> plan(const std::optional<WallpaperUndoRecord>& record,
                                                   const std::vector<WallpaperDisplay>& displays,
                                                   const CoverWallpaperFollow& follow, bool canRender,
                                                   const WallpaperOwnership& ownership);
}  // namespace WallpaperRefresh

template <class Request>
class WallpaperWork {
public:
    enum class Rank { refresh = 0, follow = 1, apply = 2 };

    bool isRunning() const { return running_; }
    const std::optional<std::pair<Rank, Request>>& waiting() const { return waiting_; }

    // The request to start now, or none when it waits (or was dropped for a higher-ranked one).
    std::optional<Request> submit(Request request, Rank rank) {
        if (!running_) {
            running_ = true;
            return request;
        }
        if (waiting_ && waiting_->first > rank) return std::nullopt;
        waiting_ = std::make_pair(rank, std::move(request));
        return std::nullopt;
    }
    // Once for every request started: the next one to start, or none (the queue is idle then).
    std::optional<Request> finish() {
        if (waiting_) {
            Request next = std::move(waiting_->second);
            waiting_.reset();
            return next;
        }
        running_ = false;
        return std::nullopt;
    }

private:
    bool running_ = InitialValues::WallpaperWork::isRunning;
    std::optional<std::pair<Rank, Request>> waiting_;
};

}  // namespace tolvin
