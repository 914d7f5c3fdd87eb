#pragma once
// A parallel loop on the shared worker pool that the calling thread joins.
//
//   platform::concurrentPerform(int(keys.size()), [&](int i) { slots[i] = work(keys[i]); });
//
// Iterations are claimed one at a time from a shared counter; the caller claims them too and
// waits only for iterations a pool thread has already claimed. So a loop started on a pool
// thread, or while the pool is busy, never waits on the pool: the caller then runs every
// iteration itself. Returns when all iterations have run. The first exception an iteration
// throws is rethrown here once every claimed iteration has ended; the others still run.
#include <functional>

namespace platform {

// `maxThreads` caps the threads taking part, the caller included (0: one per available processor).
void concurrentPerform(int iterations, const std::function<void(int)>& body, int maxThreads = 0);

}  // namespace platform
