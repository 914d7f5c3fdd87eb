#pragma once
// The application's test event stream (platform/foundation/TestEvents.h), read as it comes: the
// test hands `childEnd()` to the programs it starts (ChildOutput::passFd, with
// VANTOR_TEST_EVENTS_FD=3 in their environment) and waits for the events it expects.
//
//   const auto mark = events.count();
//   click(...);
//   ASSERT_TRUE(events.waitFor("island.opened", 10s, mark, [](const Json& e) { return e["page"] == "nowPlaying"; }));
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

class AppEvents {
public:
    using Json = nlohmann::json;
    AppEvents();
    ~AppEvents();
    AppEvents(const AppEvents&) = delete;
    AppEvents& operator=(const AppEvents&) = delete;

    bool ok() const { return childEnd_ >= 0; }
    int childEnd() const { return childEnd_; }
    // How many events have come: a mark to wait from.
    std::size_t count() const;
    // The first event named `name` (and accepted by `match`) at or after `from`, waiting for it up
    // to `timeout`; none when it did not come.
    std::optional<Json> waitFor(const std::string& name, std::chrono::milliseconds timeout, std::size_t from = 0,
                                const std::function<bool(const Json&)>& match = {}) const;
    // Every event so far, one line each (for failure messages).
    std::string dump() const;

private:
    void read();

    int ours_ = -1, childEnd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Json> events_;
    std::thread reader_;
};

}  // namespace testsupport
