/*
 * Records each message in the live captures, then prints it as one line on stderr unless a capture
 * silences it or its level is too low. A capture puts its shared state in a process-wide list when
 * built and takes it out when destroyed, and emit walks that list. Where both locks are needed,
 * the list's is taken before the capture's own; reading or clearing a capture takes only its own.
 */
#include "platform/foundation/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <strings.h>
#include <unistd.h>

#include "platform/foundation/Data.h"
#include "platform/foundation/ProcessIdentity.h"

namespace platform {

Logger::Logger(std::string category) : Logger(ProcessIdentity::current().identifier, std::move(category)) {}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<LogLine> lines;
    // Set before the state joins the list and only read after that.
    bool silenceStderr = true;
};

namespace {

struct Sinks {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogCapture::State>> captures;
};

Sinks& sinks() {
    static auto* s = new Sinks();  // never destroyed: logging during exit stays safe
    return *s;
}

// Read again for each line that reaches the level test, so a changed variable takes effect at
// once. Case is ignored, and an unset or unknown name gives info.
LogLevel thresholdFromEnv() {
    const char* v = std::getenv("VANTOR_LOG_LEVEL");
    if (!v) return LogLevel::info;
    for (auto level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault})
        if (strcasecmp(v, logLevelName(level)) == 0) return level;
    return LogLevel::info;
}

}  // namespace

// One call, one line: control characters become visible escapes, bad UTF-8 becomes U+FFFD.
std::string escapeForTerminal(std::string_view message) {
    // Repair comes first, so bytes of 0x80 and above in the loop belong to whole characters and
    // pass through unchanged.
    std::string repaired = repairUTF8(message);
    std::string out;
    out.reserve(repaired.size());
    static constexpr char hex[] = "0123456789abcdef";
    for (char c : repaired) {
        // Unsigned, because a negative char would pass the < 0x20 test and index hex out of range.
        auto b = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (b < 0x20 || b == 0x7f) {
            // Two hex digits, high half first: 0x1b gives 1 and 11, written \x1b.
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

const char* logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "?";
}

bool logShowsPrivate() {
    const char* v = std::getenv("VANTOR_LOG_PRIVATE");
    return v && std::string_view(v) == "1";
}

void Logger::emit(LogLevel level, std::string message) const {
    bool silenced = false;
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        for (const auto& c : s.captures) {
            std::lock_guard cl(c->mutex);
            c->lines.push_back(LogLine{level, subsystem_, category_, message});
            // One silencing capture is enough to keep the line off stderr, but the loop goes on so
            // that the others record it too.
            silenced = silenced || c->silenceStderr;
        }
    }
    // Tested after the captures have their copy, so they see levels below the threshold. Both
    // locks are released by now, and a slow stderr does not hold up other threads' captures.
    if (silenced || level < thresholdFromEnv()) return;

    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // Pads the milliseconds to three digits: 7 becomes .007 and 42 becomes .042.
    std::string line = std::string(stamp) + "." + (ms < 100 ? (ms < 10 ? "00" : "0") : "") + std::to_string(ms) +
                       " " + logLevelName(level) + " [" + escapeForTerminal(subsystem_) + ":" +
                       escapeForTerminal(category_) + "] " + escapeForTerminal(message) + "\n";
    // One write per line so lines from threads do not interleave.
    std::size_t off = 0;
    // write may take only part of the line, so the rest is sent from where it stopped. An error or
    // a zero result drops what is left.
    while (off < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
    }
}

LogCapture::LogCapture(bool silenceStderr) : state_(std::make_shared<State>()) {
    state_->silenceStderr = silenceStderr;
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(state_);
}

LogCapture::~LogCapture() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    // Compares pointers, so only this capture's entry goes. Waiting for the list lock lets an emit
    // that is walking the list finish first.
    std::erase(s.captures, state_);
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<LogLine> LogCapture::matching(std::string_view text, std::optional<std::string_view> category) const {
    std::vector<LogLine> out;
    std::lock_guard lock(state_->mutex);
    for (const auto& l : state_->lines) {
        // The category must be equal, while the text may stand anywhere in the message; an empty
        // text matches every line.
        if (category && l.category != *category) continue;
        if (l.message.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
}

void LogCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace platform
