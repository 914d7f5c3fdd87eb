/*
 * Reads Focus changes out of system text. message extracts the text field from a JSON line, and
 * feed interprets such texts in the order they arrive, keeping on/off state between calls. Turning
 * on takes two steps: an assertion line arms a pending state, then a mode line names the mode and
 * releases the event. flushPending ends the wait when no mode line has come. The `gsettings`
 * reader is separate and stateless.
 */
#include "core/System/Focus.h"

#include <cctype>

#include "platform/foundation/Data.h"
#include "platform/foundation/JSON.h"

namespace tolvin {

namespace {

struct ModeRow {
    const char* suffix;
    const char* title;
    const char* symbol;
};

// Several suffixes share a title because the same mode can appear under more than one spelling.
constexpr ModeRow modeRows[] = {
    {"default", "Do Not Disturb", "moon.fill"},
    {"sleep", "Sleep", "bed.double.fill"},
    {"workout", "Fitness", "figure.run"},
    {"driving", "Driving", "car.fill"},
    {"gaming", "Gaming", "gamecontroller.fill"},
    {"mindfulness", "Mindfulness", "leaf.fill"},
    {"reading", "Reading", "book.fill"},
    {"reduce-interruptions", "Reduce Interruptions", "moon.fill"},
    {"reduceInterruptions", "Reduce Interruptions", "moon.fill"},
    {"personal", "Personal", "person.fill"},
    {"personal-time", "Personal", "person.fill"},
    {"work", "Work", "briefcase.fill"},
    {"work-time", "Work", "briefcase.fill"},
};

const ModeRow* rowFor(const std::string& identifier) {
    // Only the part after the last dot is compared, so "com.apple.donotdisturb.mode.default" is
    // looked up as "default". An identifier without a dot is compared whole.
    const auto dot = identifier.rfind('.');
    const std::string suffix = dot == std::string::npos ? identifier : identifier.substr(dot + 1);
    for (const auto& row : modeRows)
        if (suffix == row.suffix) return &row;
    return nullptr;
}

bool hasUUID(std::string_view marker, std::string_view message) {
    const auto at = message.find(marker);
    if (at == std::string_view::npos) return false;
    const auto rest = message.substr(at + marker.size());
    const auto close = rest.find(')');
    if (close == std::string_view::npos) return false;
    const auto inside = rest.substr(0, close);
    bool hex = false;
    int hyphens = 0;
    for (char c : inside) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hex = true;
        if (c == '-') ++hyphens;
    }
    // A UUID in its usual form has four hyphens. An empty list such as "()" has neither digits nor
    // hyphens and fails.
    return hex && hyphens > 3;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string FocusMode::title() const {
    const auto* row = rowFor(identifier);
    return row ? row->title : "Focus";
}

std::string FocusMode::symbol() const {
    const auto* row = rowFor(identifier);
    return row ? row->symbol : "moon.fill";
}

std::optional<FocusEvent> FocusTracker::feed(std::string_view message) {
    constexpr std::string_view assertions = "activeAssertionUUIDs=";
    if (message.find(assertions) != std::string_view::npos) {
        if (hasUUID(assertions, message)) {
            // This covers both unknown and off. Repeated assertion lines while already on do not
            // arm the pending state again, so they cannot cause a second event.
            if (isOn_ != true) {
                isOn_ = true;
                pendingOn_ = true;
            }
            return std::nullopt;
        }
        const auto was = isOn_;
        if (was == false) return std::nullopt;
        isOn_ = false;
        mode_.reset();
        pendingOn_ = false;
        // Going from unknown to off only sets the state; an event needs a known on before it.
        if (was == true) return FocusEvent::off();
        return std::nullopt;
    }
    if (message.find("modeIdentifier:") != std::string_view::npos) {
        constexpr std::string_view marker = "modeIdentifier: '";
        const auto at = message.find(marker);
        if (at == std::string_view::npos) return std::nullopt;
        const auto rest = message.substr(at + marker.size());
        const auto close = rest.find('\'');
        if (close == std::string_view::npos || close == 0) return std::nullopt;
        FocusMode mode{std::string(rest.substr(0, close))};
        // The first mode line after turning on releases the delayed event, and clearing the flag
        // keeps it from firing twice.
        if (pendingOn_) {
            pendingOn_ = false;
            mode_ = mode;
            return FocusEvent::on(mode);
        }
        // While on, a different mode is announced as a new on event with no off between; the same
        // mode again gives nothing. Mode lines seen while off or unknown are ignored.
        if (isOn_ == true && (!mode_ || !(*mode_ == mode))) {
            mode_ = mode;
            return FocusEvent::on(mode);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<FocusEvent> FocusTracker::flushPending() {
    if (!pendingOn_) return std::nullopt;
    pendingOn_ = false;
    // The default mode stands in for the missing name. If a mode line with another identifier
    // follows, feed sends a further on event that corrects it.
    mode_ = FocusMode{FocusMode::defaultIdentifier};
    return FocusEvent::on(*mode_);
}

std::optional<std::string> FocusTracker::message(std::string_view line) {
    auto doc = platform::json::parse(line);
    if (!doc || !doc->is_object()) return std::nullopt;
    return platform::json::string(*doc, "eventMessage");
}

std::optional<bool> doNotDisturbFromMonitorLine(std::string_view line) {
    line = trim(line);
    constexpr std::string_view key = "show-banners:";
    if (line.substr(0, key.size()) != key) return std::nullopt;
    const auto value = trim(line.substr(key.size()));
    // The switch is about banners, so its value is inverted: banners off means Do Not Disturb is
    // on.
    if (value == "false") return true;
    if (value == "true") return false;
    return std::nullopt;
}

std::string LineBuffer::repair(std::string_view line) { return platform::repairUTF8(line); }

}  // namespace tolvin
