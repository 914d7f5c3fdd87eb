/*
 * Writes the text of the script that watches over a relaunch; nothing is run here. The paths are
 * quoted first, then placed into a fixed list of lines that is joined with newlines, without one
 * at the end.
 */
#include "core/Update/RelaunchScript.h"

namespace tolvin::RelaunchScript {

std::string shellQuoted(std::string_view text) {
    // A single-quoted shell string cannot contain a quote, so the quote is closed, an escaped one
    // added and a new one opened: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string make(std::int32_t oldPID, const PendingInstall& pending, int timeout, std::string_view opener) {
    const std::string I = shellQuoted(pending.installed.string());
    const std::string B = shellQuoted(pending.backup.string());
    const std::string M = shellQuoted(pending.marker.string());
    const std::string E = shellQuoted(pending.installed.string() + "/Contents/MacOS/Vantor");
    const std::string F = shellQuoted((pending.installed.parent_path() / ("." + pending.installed.stem().string() + "-failed.app")).string());
    const std::string open(opener);
    // The final "&" puts the copy in the background, so its process id can be kept from $! for the
    // later kill.
    const std::string start = open + " " + E + " </dev/null >/dev/null 2>&1 &";
    // The marker is tested before each one-second sleep, so a timeout of 30 waits about 30
    // seconds.
    const std::string lines[] = {
        "#!/bin/sh",
        "while /bin/kill -0 " + std::to_string(oldPID) + " 2>/dev/null; do /bin/sleep 0.2; done",
        start + " new=$!",
        "i=0",
        "while [ $i -lt " + std::to_string(timeout) + " ]; do",
        "  if [ -f " + M + " ]; then exit 0; fi",
        "  /bin/sleep 1",
        "  i=$((i+1))",
        "done",
        "if [ -d " + B + " ]; then",
        "  /bin/kill -TERM \"$new\"",
        "  /bin/sleep 1",
        "  if /bin/mv " + I + " " + F + "; then if /bin/mv " + B + " " + I + "; then /bin/rm -rf " + F +
            "; else /bin/mv " + F + " " + I + "; fi; fi",
        "  " + start,
        "fi",
    };
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace tolvin::RelaunchScript
