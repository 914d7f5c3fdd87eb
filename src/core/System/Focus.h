#pragma once
// Focus (Do Not Disturb) values, and the readers that turn a system's lines into Focus events:
// the log-stream tracker (NDJSON lines of a Do Not Disturb daemon) and the desktop's
// `gsettings monitor` lines of the notification banners switch.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

struct FocusMode {
    std::string identifier;
    static constexpr const char* defaultIdentifier = "com.apple.donotdisturb.mode.default";

    std::string title() const;
    std::string symbol() const;
    friend bool operator==(const FocusMode& a, const FocusMode& b) { return a.identifier == b.identifier; }
};

struct FocusEvent {
    enum class Kind { on, off };
    Kind kind = Kind::off;
    FocusMode mode;  // on only

    static FocusEvent on(FocusMode mode) { return {Kind::on, std::move(mode)}; }
    static FocusEvent off() { return {Kind::off, {}}; }
    friend bool operator==(const FocusEvent& a, const FocusEvent& b) {
        return a.kind == b.kind && (a.kind == Kind::off || a.mode == b.mode);
    }
};

class FocusTracker {
public:
    std::optional<FocusEvent> feed(std::string_view message);
    std::optional<FocusEvent> flushPending();
    bool hasPending() const { return pendingOn_; }
    std::optional<bool> isOn() const { return isOn_; }
    const std::optional<FocusMode>& mode() const { return mode_; }

    // The "eventMessage" text of one NDJSON line, or absent.
    static std::optional<std::string> message(std::string_view ndjsonLine);

private:
    std::optional<bool> isOn_;
    std::optional<FocusMode> mode_;
    bool pendingOn_ = false;
};

// One line of `gsettings monitor org.gnome.desktop.notifications show-banners`
// ("show-banners: false"): whether Do Not Disturb is on (banners off), or absent for any other line.
std::optional<bool> doNotDisturbFromMonitorLine(std::string_view line);

// Cuts a byte stream into lines at line feeds; a line longer than `limit` is thrown away.
class LineBuffer {
public:
    explicit LineBuffer(std::size_t limit = 1 << 20) : limit_(limit) {}
    // Appends bytes; calls `line` (with invalid UTF-8 repaired) for each complete line.
    template <class F>
    void consume(std::string_view bytes, F&& line) {
        buffer_.append(bytes);
        std::size_t start = 0;
        for (std::size_t nl; (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1)
            line(repair(std::string_view(buffer_).substr(start, nl - start)));
        buffer_.erase(0, start);
        if (buffer_.size() > limit_) buffer_.clear();
    }
    std::size_t pendingBytes() const { return buffer_.size(); }

private:
    static std::string repair(std::string_view line);
    std::string buffer_;
    std::size_t limit_;
};

}  // namespace tolvin
