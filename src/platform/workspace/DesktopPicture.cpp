#include "platform/workspace/DesktopPicture.h"

#include <vector>

#include "platform/runtime/Process.h"

namespace platform {

namespace {

constexpr const char* gsettings = "/usr/bin/gsettings";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a printed string: quoted in ' (or "), with \ escaping the quote and itself.
std::optional<std::string> unquote(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    if (s.size() < 2) return std::nullopt;
    const char q = s.front();
    if ((q != '\'' && q != '"') || s.back() != q) return std::nullopt;
    s = s.substr(1, s.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            if (i + 1 >= s.size()) return std::nullopt;
            c = s[++i];
            if (c != '\\' && c != '\'' && c != '"') return std::nullopt;
        } else if (c == q) {
            return std::nullopt;
        }
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> get(const std::string& schema, const std::string& key) {
    try {
        auto r = runAndCapture(gsettings, {"get", schema, key}, {}, 2.0);
        if (!r.succeeded()) return std::nullopt;
        return std::string(r.standardOutput.begin(), r.standardOutput.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::filesystem::path> parseDesktopPictureValue(std::string_view printed) {
    auto text = unquote(printed);
    if (!text) return std::nullopt;
    std::string_view uri = *text;
    if (uri.starts_with("file://localhost/")) uri.remove_prefix(16);
    else if (uri.starts_with("file:///")) uri.remove_prefix(7);
    else return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const char c = uri[i];
        if (c == '?' || c == '#') return std::nullopt;
        if (c != '%') {
            path.push_back(c);
            continue;
        }
        const int hi = i + 1 < uri.size() ? hexDigit(uri[i + 1]) : -1;
        const int lo = i + 2 < uri.size() ? hexDigit(uri[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        const char byte = static_cast<char>(hi * 16 + lo);
        if (byte == '\0') return std::nullopt;
        path.push_back(byte);
        i += 2;
    }
    if (path.empty() || path.front() != '/') return std::nullopt;
    return std::filesystem::path(path).lexically_normal();
}

std::optional<std::filesystem::path> readDesktopPicture() {
    const auto scheme = get("org.gnome.desktop.interface", "color-scheme");
    const bool dark = scheme && unquote(*scheme) == std::string("prefer-dark");
    const auto value = get("org.gnome.desktop.background", dark ? "picture-uri-dark" : "picture-uri");
    if (!value) return std::nullopt;
    return parseDesktopPictureValue(*value);
}

}  // namespace platform
