#pragma once
// `Vantor intent [--notify] <action…>`: the program in another mode that runs one action in the
// running instance over its socket and prints the answer. It never becomes the instance. With
// --notify (the launcher's actions, which have no terminal) the answer is posted as a desktop
// notification instead, or printed when no notification server answers.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin::IntentCommand {

inline constexpr int succeeded = 0;
inline constexpr int failed = 1;      // the action decided it could not run, or no answer came
inline constexpr int notRunning = 2;  // no instance, or no runtime folder
inline constexpr int usageError = 64;

// The instance's verb on its socket: "intent <raw value>".
inline constexpr std::string_view verb = "intent";

// When argv[1] is "intent": runs the command against the instance socket at `socket` (empty
// when there is no runtime folder) and returns its exit status; otherwise nothing.
std::optional<int> runIfAsked(int argc, char** argv, const std::filesystem::path& socket);

// The instance's answer to one request (its argument, a raw value): one JSON line
// {"ok": …, "message": …} of at most 4 KiB, without its line feed. Runs the action on the
// calling (main) thread.
std::string answer(std::string_view argument);

std::string usage();

}  // namespace tolvin::IntentCommand
