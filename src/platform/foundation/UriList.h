#pragma once
// Dropped and pasted addresses (`text/uri-list`): one address a line, CRLF or LF, '#' lines are
// comments. Only local files come through: `file://` with no host, "localhost" or this machine's
// host name, an absolute path, valid percent codes, no NUL and valid UTF-8 after decoding, and
// no query or fragment. Every other entry is refused on its own with a reason; the good ones
// keep their order. Depends on nothing but the standard library (the fuzz target builds it alone).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct UriListEntryError {
    std::size_t line = 0;   // 1-based
    std::string reason;     // "not a file address", "another host", "bad percent code", ...
};

struct UriListResult {
    std::vector<std::string> paths;
    std::vector<UriListEntryError> refused;
};

// Limits on what a list may hold: bigger input is cut there (the rest refused as one entry).
inline constexpr std::size_t kUriListMaxBytes = 1 << 20;
inline constexpr std::size_t kUriListMaxEntries = 4096;

// `hostName`: this machine's name (gethostname); empty accepts only no host and "localhost".
UriListResult parseUriList(std::string_view data, std::string_view hostName);
// The same with this machine's host name.
UriListResult parseUriList(std::string_view data);

// A `text/uri-list` for local paths (percent-encoded, CRLF after each).
std::string makeUriList(const std::vector<std::string>& paths);

}  // namespace platform
