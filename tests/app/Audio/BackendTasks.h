#pragma once
// Helpers shared by the equalizer backend tests: a backend task run on the main loop to its end,
// and the kind of tap error it ended with.
#include <gtest/gtest.h>

#include <exception>
#include <optional>

#include "app/Audio/ProcessTap.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"

namespace tolvin::backend_tasks {

// Runs `task` on the main loop until it ends (failing the test after `seconds`); what it threw.
inline std::exception_ptr finish(platform::Task<> task, double seconds = 20) {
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
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return ended; }, seconds));
    return error;
}

inline std::optional<ProcessTapError::Kind> tapErrorKind(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ProcessTapError& e) {
        return e.kind();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace tolvin::backend_tasks
