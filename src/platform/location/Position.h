#pragma once
// This computer's position, asked once from GeoClue on the system bus.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::location {

struct Position {
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    double accuracy = 0;   // metres

    friend bool operator==(const Position&, const Position&) = default;
};

enum class PositionFailure {
    accessOff,   // no location service, location switched off, or access refused
    unreadable,  // the service failed or stayed silent
};

using PositionResult = std::variant<Position, PositionFailure>;

class PositionSource {
public:
    virtual ~PositionSource() = default;
    // Asks for one position; `done` runs once, on the main loop, unless cancel() or another
    // request comes first (then it never runs).
    virtual void request(std::function<void(PositionResult)> done) = 0;
    // Ends the running request and stops the service's client.
    virtual void cancel() = 0;
};

struct GeoclueOptions {
    // The desktop file's id, by which GeoClue and the desktop's settings know the application.
    std::string desktopID;
    // GeoClue says nothing while no source works: the request ends as unreadable after this.
    double timeout = 30;
    // The system bus unless given.
    std::optional<std::string> busAddress;
};

// GeoClue2 at the neighbourhood accuracy level (about 1 km): a client with our desktop id,
// Start, then the first LocationUpdated. Runs on the main loop.
std::shared_ptr<PositionSource> geoclue(GeoclueOptions options);

}  // namespace platform::location
