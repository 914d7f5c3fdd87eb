#include <gtest/gtest.h>

#include <exception>
#include <optional>

#include "app/Audio/EqualizerBackend.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin::equalizer_backend_test {

// Runs a backend task on the main loop to its end; gives what it threw, if anything.
std::exception_ptr finish(platform::Task<> task) {
    bool ended = false;
    std::exception_ptr error;
    platform::spawn([&, t = std::move(task)]() mutable -> platform::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        ended = true;
    });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return ended; }, 10));
    return error;
}

std::optional<ProcessTapError::Kind> tapErrorKind(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ProcessTapError& e) {
        return e.kind();
    } catch (...) {
    }
    return std::nullopt;
}

TEST(UnsupportedEqualizerBackend, AnswersEverythingWithoutARouteAndNeverFailsToClose) {
    UnsupportedEqualizerBackend backend;
    EqualizerBackend& b = backend;
    EXPECT_EQ(b.name(), "unsupported");
    EXPECT_FALSE(b.isSupported());
    EXPECT_TRUE(b.outputDevices().empty());
    EXPECT_EQ(b.defaultOutputUID(), std::nullopt);
    bool called = false;
    b.watch([&] { called = true; });
    b.watch(nullptr);

    EXPECT_EQ(tapErrorKind(finish(b.open(OutputDevice{1, "speakers", "Speakers"}, EQSettings{}))),
              ProcessTapError::Kind::noOutputDevice);
    EXPECT_EQ(finish(b.goLive()), nullptr);
    EXPECT_EQ(finish(b.close()), nullptr);
    b.closeNow();
    b.update(EQSettings{});
    EXPECT_EQ(b.heardBlockCount(), 0);
    EXPECT_EQ(b.takeLatencyMS(), std::nullopt);
    EXPECT_EQ(b.bufferMS(), std::nullopt);
    EXPECT_FALSE(b.isStale());
    auto probe = b.playingProbe();
    ASSERT_TRUE(probe);
    EXPECT_FALSE(probe());
    EXPECT_FALSE(called);
}

}  // namespace tolvin::equalizer_backend_test
