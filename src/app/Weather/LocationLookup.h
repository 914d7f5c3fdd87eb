#pragma once
// The place of the forecast: this computer's position named by the nearest city, or a typed city.
// Lives on the main thread; the gazetteer is loaded on the worker pool the first time it is needed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Weather/PlaceProblem.h"
#include "platform/location/Gazetteer.h"
#include "platform/location/Position.h"

namespace tolvin {

class LocationLookup : public std::enable_shared_from_this<LocationLookup> {
    struct Private {};

public:
    using Completion = std::function<void(PlaceResult)>;
    // A position further than this from every city is "Current Location".
    static constexpr double namingRadius = 20'000;

    struct Options {
        std::shared_ptr<platform::location::PositionSource> position;
        std::filesystem::path gazetteerFolder = platform::location::Gazetteer::defaultFolder();
    };
    // GeoClue with our desktop id, and Debian's cities list.
    static std::shared_ptr<LocationLookup> make();
    static std::shared_ptr<LocationLookup> make(Options options);
    LocationLookup(Private, Options options);
    ~LocationLookup();

    // Finds and names this computer's position. `completion` runs once on the main thread,
    // unless cancel(), locate() or geocode() comes first.
    void locate(Completion completion);
    // Looks up a typed city (the caller trims it). Also ends a running position request.
    void geocode(const std::string& text, Completion completion);
    // Ends whatever runs; no completion is called.
    void cancel();

    // The time zone of the nearest city, for day and night at the place; none without the list.
    void zone(double latitude, double longitude, std::function<void(std::optional<std::string>)> completion);

    bool isRequesting() const { return static_cast<bool>(pending_); }

private:
    void withGazetteer(std::function<void(const platform::location::Gazetteer&)> use);
    void finish(PlaceResult result);

    Options options_;
    Completion pending_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const platform::location::Gazetteer> gazetteer_;
    bool loading_ = false;
    std::vector<std::function<void(const platform::location::Gazetteer&)>> waiting_;
};

}  // namespace tolvin
