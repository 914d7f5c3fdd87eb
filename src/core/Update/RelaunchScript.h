#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Update/PendingInstall.h"

namespace tolvin {

// The shell script that outlives the application after a swap: it waits for the old process,
// starts the new copy, waits for its launch marker and, when none comes, stops the copy it
// started and puts the backup back by renames (the failed copy aside, the backup in, then the
// failed copy removed, or put back when the backup cannot move).
namespace RelaunchScript {

// Every path goes in single quotes; `opener` is inserted as it stands. Pure.
std::string make(std::int32_t oldPID, const PendingInstall& pending, int timeout, std::string_view opener);
// The program that detaches the started copy from the script's session.
inline constexpr std::string_view standardOpener = "/usr/bin/setsid";
// 'text' with every "'" written as '\''.
std::string shellQuoted(std::string_view text);

}  // namespace RelaunchScript

}  // namespace tolvin
