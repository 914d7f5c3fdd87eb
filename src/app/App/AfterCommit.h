#pragma once
#include <cstdint>
#include <functional>

namespace tolvin {

// Defers main-thread work until the current turn of the main run loop has
// ended and the view layer has committed what was changed in it: for work that
// must see committed geometry or window state. Main thread only.
struct AfterCommit {
    // After the view layer's own before-waiting commit in the same pass.
    static constexpr std::int64_t observerOrder = 2100000;

    // Runs `work` later on the main thread, exactly once. Everything queued in
    // one turn runs in one batch, in call order; work queued by a running batch
    // waits for the next commit.
    static void run(std::function<void()> work);
};

}  // namespace tolvin
