#pragma once
// On-device translation with Apertium, the rule-based translator Debian packages: which
// directions are installed (the mode files), how a batch of lines goes in and comes back, and
// the command that runs one batch. The program is found on PATH here, since child processes are
// never searched for.
//
// One batch is one `apertium -u <mode>` run: lines go in separated by empty lines (across a
// single line break Apertium moves words between lines, across an empty line it does not) and
// come back split the same way. The wrapper buffers, so each batch starts the pipeline afresh.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::translation {

struct ApertiumMode {
    std::string source;  // Apertium's codes ("spa")
    std::string target;  // ("eng")
    std::string name() const { return source + "-" + target; }
    bool operator==(const ApertiumMode&) const = default;
};

struct ApertiumSetup {
    std::filesystem::path program;                       // the apertium wrapper
    std::optional<std::filesystem::path> dataDirectory;  // -d: its modes/ instead of the system's
    std::filesystem::path modesDirectory() const;
};

namespace Apertium {
inline constexpr const char* systemModes = "/usr/share/apertium/modes";

// The first executable regular file named `apertium` in the colon-separated `path` (empty
// entries and relative folders are skipped).
std::optional<std::filesystem::path> findProgram(std::string_view path);
std::optional<std::filesystem::path> findProgram();  // from $PATH

// "spa-eng.mode" → spa, eng. Only two codes of two or three lower-case letters: variants
// ("spa-eng_US", "eo-en-bytecode") are no directions of their own.
std::optional<ApertiumMode> readModeName(std::string_view fileName);
// The directions whose mode files lie in `folder`, sorted by name; none when it is unreadable.
std::vector<ApertiumMode> installedModes(const std::filesystem::path& folder);

// The batch's input: each line on its own, empty lines between them; line breaks inside a line
// become spaces.
std::string batchInput(const std::vector<std::string>& lines);
// The batch's answer split into its paragraphs, trimmed; nothing when their count is not
// `expected`.
std::optional<std::vector<std::string>> readAnswer(std::string_view output, std::size_t expected);
// argv after the program: [-d dir] -u <mode>. The mode only ever comes from installedModes.
std::vector<std::string> arguments(const ApertiumSetup& setup, const ApertiumMode& mode);
// The first line of what the program wrote to stderr, without control characters.
std::string firstLine(std::string_view errorOutput);
}  // namespace Apertium

}  // namespace platform::translation
