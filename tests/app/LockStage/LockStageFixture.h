#pragma once
// What the lock stage's view tests share: a reading, a cover of four bright quadrants, and a
// fixture whose covers are processed on the virtual clock (a 0.05 s processing step).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Lock/LockArtCache.h"
#include "app/LockStage/LockStageModel.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/VirtualTime.h"
#include "support/LockSeams.h"

namespace lockstage_fixture {

inline tolvin::PlaybackSnapshot reading(const std::string& title, const std::string& artist, const std::string& album,
                                        bool playing) {
    tolvin::PlaybackSnapshot s;
    s.state = playing ? tolvin::PlaybackState::playing : tolvin::PlaybackState::paused;
    tolvin::Track t;
    t.id = title + "|" + artist;
    t.title = title;
    t.artist = artist;
    t.album = album;
    t.duration = 200;
    s.track = t;
    s.position = 50;
    s.capturedAt = platform::currentClock()->now();
    return s;
}

// Four bright quadrants, so the backdrop and the covers are easy to tell from an empty stage.
inline platform::ImageRef quadrants(int side) {
    using platform::Color;
    const Color q[4] = {Color(0.95, 0.3, 0.2), Color(0.2, 0.5, 0.95), Color(0.95, 0.85, 0.3), Color(0.2, 0.75, 0.4)};
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            q[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)].toPremultipliedRGBA8(&px[(std::size_t(y) * side + x) * 4]);
    return platform::Image::make(side, side, std::move(px));
}

inline double brightness(platform::Color c) { return (c.r + c.g + c.b) / 3; }

// The fixture's `model` is made by the test's own SetUp after this one's.
class LockStageTest : public ::testing::Test {
protected:
    explicit LockStageTest(std::string out) : out_(std::move(out)) {}
    void SetUp() override {
        std::filesystem::create_directories(out_);
        tolvin::LockSeams::resetArt();
        tolvin::LockSeams::setArtProcessor([](platform::ImageRef image) -> platform::Task<tolvin::LockArt> {
            co_await platform::sleepFor(0.05);
            co_return tolvin::LockArt::make(image);
        });
    }
    void TearDown() override {
        model.reset();  // before the test's settings it reads
        tolvin::LockSeams::resetArt();
    }

    void play(const tolvin::PlaybackSnapshot& s, const platform::ImageRef& art) {
        model->snapshot.set(s);
        model->cover->update(s, art, art ? std::optional<std::string>(s.track->id) : std::nullopt, false);
        time.advance(0.8);  // processed, cross-faded and settled
    }

    platform::VirtualTime time;
    std::shared_ptr<tolvin::LockStageModel> model;
    std::vector<tolvin::PlayerCommand> sent;

private:
    std::string out_;
};

}  // namespace lockstage_fixture
