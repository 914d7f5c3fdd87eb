/*
 * Calls the unsupported backend through the EqualizerBackend interface and checks its fixed
 * answers: no devices, an open that fails with noOutputDevice, and later calls that still finish
 * without an error.
 */
#include <gtest/gtest.h>

#include <exception>
#include <optional>

#include "app/Audio/EqualizerBackend.h"
#include "BackendTasks.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin::equalizer_backend_test {

using backend_tasks::finish;
using backend_tasks::tapErrorKind;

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
    // No error here although no route was opened; the Pulse backend answers noOutputDevice in the
    // same state.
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
    // Checked last, so neither watch itself nor a later call may have run the callback.
    EXPECT_FALSE(called);
}

}  // namespace tolvin::equalizer_backend_test
