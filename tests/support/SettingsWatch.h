#pragma once
// Helpers for tests of settings objects that write user defaults and notify observers.
#include <map>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace testsupport {

// Counts writes of each key.
struct WriteCounter {
    std::map<std::string, int> writes;
    platform::ObserverToken token;
    explicit WriteCounter(platform::UserDefaults& d) {
        token = d.addObserver([this](const std::string& key) { writes[key] += 1; });
    }
};

// Fires once when anything `read` touches changes.
struct Watch {
    int fired = 0;
    template <class F>
    void arm(F read) {
        platform::withObservationTracking(read, [this] { fired += 1; });
    }
};

}  // namespace testsupport
