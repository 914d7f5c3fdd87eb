#pragma once
// Which processes are the music players: the process that owns each player's MPRIS name on the
// session bus, with the player's identity in the players' scripts ("com.spotify.client" for
// Spotify, "com.apple.Music" for any other local player; web browsers are never players here).
#include <map>
#include <optional>
#include <string>

namespace platform::mpris {

// Process id → player identity, asked of the bus daemon (ListNames, then
// GetConnectionUnixProcessID of each player's name), each call waiting at most `timeout`
// seconds. Empty without a bus. Blocks: call it off the main loop where it matters.
std::map<int, std::string> playerProcesses(const std::optional<std::string>& busAddress = std::nullopt,
                                           double timeout = 1);

}  // namespace platform::mpris
