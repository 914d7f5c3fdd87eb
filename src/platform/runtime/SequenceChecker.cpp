#include "platform/runtime/SequenceChecker.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/runtime/DispatchQueue.h"

namespace platform::detail {

void wrongSequence(const char* function, const char* expected) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    const std::string queue = currentQueueLabel();
    // Straight to stderr and at once: the logger may be what is being misused.
    std::fprintf(stderr, "wrong thread: %s called on thread \"%s\"%s%s%s, not on %s\n", function, name,
                 queue.empty() ? "" : " (queue \"", queue.c_str(), queue.empty() ? "" : "\")", expected);
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform::detail
