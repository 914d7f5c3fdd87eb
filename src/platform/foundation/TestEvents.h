#pragma once
// The application's state changes as end-to-end tests read them: one JSON object a line,
//
//   {"event":"island.opened","page":"nowPlaying"}
//
// written on the descriptor named by VANTOR_TEST_EVENTS_FD, which only a test's launcher passes
// (tests/support/AppEvents.h). Without it nothing is written and `emit` is one load and a branch.
// A test waits for the event it expects instead of a line in the log.
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::testEvents {

// Takes the descriptor from the environment, once, before any thread starts: only a packet
// socket (anything else is left alone), made close-on-exec, the variable removed so programs we start
// never write on it.
void openFromEnvironment();
bool enabled();
// `fields` (an object, or null) with "event" set to `name`; from any thread, each line whole. A
// reader that has gone away ends the stream (never a SIGPIPE).
void emit(std::string_view name, const nlohmann::json& fields = nullptr);

}  // namespace platform::testEvents
