#pragma once
// Structured logging to stderr: "<time> <level> [subsystem:category] message".
//
//   platform::Logger log("Migration");    // under the process's own subsystem (ProcessIdentity)
//   log.info("copied ", report.files, " files into ", platform::priv(path));
//
// Arguments are concatenated with operator<< (never a format string, so text from outside
// cannot change the output's shape). A value wrapped in priv() prints "<private>" unless the
// environment has VANTOR_LOG_PRIVATE=1. Control characters in the message are escaped on stderr
// so one call is always one line. Lines below VANTOR_LOG_LEVEL (debug|info|notice|error|fault,
// default info) are not printed, but a LogCapture sees every level.
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class LogLevel { debug = 0, info = 1, notice = 2, error = 3, fault = 4 };
const char* logLevelName(LogLevel level);

// A value that must not reach the log unless private logging is switched on.
template <class T>
struct Private {
    const T& value;
};
template <class T>
Private<T> priv(const T& value) { return Private<T>{value}; }

// The text as one terminal line: control characters as visible escapes (\n, \x07), bad UTF-8
// as U+FFFD. The logger writes every message this way.
std::string escapeForTerminal(std::string_view message);

// Whether private values are shown (VANTOR_LOG_PRIVATE=1, read on each call).
bool logShowsPrivate();

namespace detail {
template <class T>
void logAppend(std::ostringstream& os, const T& v) { os << v; }
template <class T>
void logAppend(std::ostringstream& os, const Private<T>& p) {
    if (logShowsPrivate()) os << p.value;
    else os << "<private>";
}
inline void logAppend(std::ostringstream& os, bool b) { os << (b ? "true" : "false"); }
template <class T>
void logAppend(std::ostringstream& os, const std::optional<T>& v) {
    if (v) logAppend(os, *v);
    else os << "nil";
}
}  // namespace detail

struct LogLine {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;  // as composed (private values already replaced), not escaped
};

class Logger {
public:
    Logger(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}
    // The process's own subsystem, its identifier.
    explicit Logger(std::string category);

    template <class... A> void debug(const A&... a) const { log(LogLevel::debug, a...); }
    template <class... A> void info(const A&... a) const { log(LogLevel::info, a...); }
    template <class... A> void notice(const A&... a) const { log(LogLevel::notice, a...); }
    template <class... A> void error(const A&... a) const { log(LogLevel::error, a...); }
    template <class... A> void fault(const A&... a) const { log(LogLevel::fault, a...); }

    template <class... A>
    void log(LogLevel level, const A&... a) const {
        std::ostringstream os;
        (detail::logAppend(os, a), ...);
        emit(level, os.str());
    }

    // Sends one composed message on (to captures, and to stderr when at or above the level).
    void emit(LogLevel level, std::string message) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

// While alive, records every line logged from any thread (all levels). Captures nest: each live
// capture sees every line. With `silenceStderr` (the default) captured lines are not printed.
class LogCapture {
public:
    explicit LogCapture(bool silenceStderr = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Lines whose message contains `text` (optionally only of one category).
    std::vector<LogLine> matching(std::string_view text, std::optional<std::string_view> category = {}) const;
    bool contains(std::string_view text) const { return !matching(text).empty(); }
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
