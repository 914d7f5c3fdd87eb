#pragma once
// A small MPRIS player for tests: it takes a bus name on its own connection and thread and
// serves the root and Player interfaces (metadata, playback status, position, Seek, SetPosition,
// PlayPause, Next, Previous, Shuffle, LoopStatus, art URL), records every command, announces
// changes with PropertiesChanged, and can leave the bus or stop answering in the middle of a read.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mpris/Bus.h"

namespace platform {

class MprisTestPlayer {
public:
    struct Track {
        std::string path = "/com/spotify/track/1";  // mpris:trackid
        std::string title = "Song";
        std::vector<std::string> artists{"Artist"};
        std::string album = "Album";
        std::int64_t lengthMicroseconds = 200'000'000;
        std::string artURL;
    };
    struct State {
        std::string playbackStatus = "Playing";  // "Playing", "Paused", "Stopped"
        std::vector<Track> tracks{Track{}};      // Next and Previous move through them
        std::size_t current = 0;
        std::int64_t positionMicroseconds = 0;
        bool shuffle = false;
        std::string loopStatus = "None";  // "None", "Track", "Playlist"
        double volume = 1;
        // Position moves on in real time while "Playing", as a real player's does.
        bool advances = false;
    };
    struct Options {
        std::string busName = "org.mpris.MediaPlayer2.spotify";
        std::optional<std::string> busAddress;  // absent: the session bus of the environment
    };

    // Null when there is no bus or the name is taken.
    static std::unique_ptr<MprisTestPlayer> start(State initial, Options options);
    static std::unique_ptr<MprisTestPlayer> start(State initial) { return start(std::move(initial), Options{}); }
    ~MprisTestPlayer();  // leaves the bus

    std::string uniqueName() const { return uniqueName_; }
    State state() const;
    // Changes the state on the player's thread, then announces the named properties
    // ("Metadata", "PlaybackStatus", ...) with PropertiesChanged. Returns once announced.
    void update(std::function<void(State&)> change, std::vector<std::string> changed);

    // Every command received, in order: "PlayPause", "Next", "Previous", "Play", "Pause", "Stop",
    // "Raise", "Seek <µs>", "SetPosition <path> <µs>", "Set Shuffle true", "Set LoopStatus Playlist".
    std::vector<std::string> calls() const;
    bool waitForCalls(std::size_t count, double timeoutSeconds) const;
    // Property reads (Get, GetAll) answered so far.
    int reads() const { return reads_.load(); }

    // The next property read gets no answer: the player leaves the bus instead.
    void vanishOnNextRead() { vanishOnRead_ = true; }
    // The next property read gets no answer; the player stays.
    void hangOnNextRead() { hangOnRead_ = true; }
    // Leaves the bus now (as a player that quits).
    void leave();

private:
    MprisTestPlayer() = default;
    void serve();
    void runOnThread(std::function<void()> job);
    void record(std::string call);
    void emitChanged(const std::vector<std::string>& names);
    const Track* currentTrack() const;  // mutex_ held

    static const sd_bus_vtable* rootTable();
    static const sd_bus_vtable* playerTable();
    static int onFilter(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onMethod(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int getProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                           sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int setProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                           sd_bus_message* value, void* userdata, sd_bus_error* error);

    mpris::BusPtr bus_;
    mpris::SlotPtr rootSlot_, playerSlot_, filterSlot_;
    std::string uniqueName_;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> vanishOnRead_{false};
    std::atomic<bool> hangOnRead_{false};
    bool vanishNow_ = false;  // player thread only
    std::atomic<int> reads_{0};
    // While the position advances: when `positionMicroseconds` was last brought up to date.
    std::chrono::steady_clock::time_point anchor_ = std::chrono::steady_clock::now();
    std::int64_t positionNow() const;  // mutex_ held
    void bringPositionUpToDate();      // mutex_ held

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    State state_;
    std::vector<std::string> calls_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace platform
