/*
 * Finds the Apertium program and its installed directions, and carries a batch of lines through
 * one run of it. The program comes from findProgram and a mode from installedModes; arguments and
 * batchInput then turn these and the lines into the command line and the input text. The run's
 * output goes to readAnswer, which gives back one paragraph per input line or nothing. The
 * functions keep no state between calls.
 */
#include "platform/translation/Apertium.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace platform::translation {

// Has to agree with arguments, which passes -d under the same condition; otherwise modes would be
// listed from one folder and looked up by the program in another.
std::filesystem::path ApertiumSetup::modesDirectory() const {
    return dataDirectory ? *dataDirectory / "modes" : std::filesystem::path(Apertium::systemModes);
}

namespace Apertium {

std::optional<std::filesystem::path> findProgram(std::string_view path) {
    while (true) {
        const auto colon = path.find(':');
        const std::string_view entry = path.substr(0, colon);
        // A doubled or trailing colon gives an empty entry; skipping it and relative ones keeps
        // the result independent of the working directory.
        if (!entry.empty() && entry.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(entry) / "apertium";
            struct stat st{};
            // Directories can pass the X_OK test as well, hence the regular file check. stat
            // follows symbolic links, so a link to the program counts.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path.remove_prefix(colon + 1);
    }
}

std::optional<std::filesystem::path> findProgram() {
    const char* path = std::getenv("PATH");
    // A string_view must not be built from a null pointer, so an unset PATH becomes an empty one,
    // which finds nothing.
    return findProgram(path ? std::string_view(path) : std::string_view());
}

std::optional<ApertiumMode> readModeName(std::string_view fileName) {
    constexpr std::string_view suffix = ".mode";
    if (fileName.size() <= suffix.size() || fileName.substr(fileName.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string_view name = fileName.substr(0, fileName.size() - suffix.size());
    // Splitting at the first dash leaves any further dash in the target, where the letter test
    // rejects it: "eo-en-bytecode.mode" gives "eo" and "en-bytecode".
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto code = [](std::string_view c) {
        return c.size() >= 2 && c.size() <= 3 && std::all_of(c.begin(), c.end(), [](char x) { return x >= 'a' && x <= 'z'; });
    };
    const std::string_view source = name.substr(0, dash), target = name.substr(dash + 1);
    if (!code(source) || !code(target)) return std::nullopt;
    return ApertiumMode{std::string(source), std::string(target)};
}

std::vector<ApertiumMode> installedModes(const std::filesystem::path& folder) {
    std::vector<ApertiumMode> modes;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        // An entry whose type cannot be read is skipped without ending the scan, because increment
        // resets error before the loop tests it again.
        if (!it->is_regular_file(error)) continue;
        if (auto mode = readModeName(it->path().filename().string())) modes.push_back(std::move(*mode));
    }
    std::sort(modes.begin(), modes.end(), [](const ApertiumMode& a, const ApertiumMode& b) { return a.name() < b.name(); });
    return modes;
}

std::string batchInput(const std::vector<std::string>& lines) {
    std::string input;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) input += "\n\n";
        // Two breaks in a row inside a line would split it into two paragraphs. With the
        // replacement, "a\nb" and "c" become "a b\n\nc\n".
        for (char c : lines[i]) input += (c == '\n' || c == '\r') ? ' ' : c;
    }
    input += '\n';
    return input;
}

std::optional<std::vector<std::string>> readAnswer(std::string_view output, std::size_t expected) {
    std::vector<std::string> paragraphs;
    std::string current;
    auto flush = [&] {
        const auto first = current.find_first_not_of(" \t\r\n");
        // Several blank lines in a row flush an empty buffer and add nothing. A blank input line
        // thus gets no paragraph, and the count falls short.
        if (first != std::string::npos) {
            const auto last = current.find_last_not_of(" \t\r\n");
            paragraphs.push_back(current.substr(first, last - first + 1));
        }
        current.clear();
    };
    std::size_t i = 0;
    while (i < output.size()) {
        const auto end = output.find('\n', i);
        const std::string_view line = output.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            flush();
        } else {
            if (!current.empty()) current += ' ';
            current.append(line);
        }
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    flush();
    // Answers are matched to lines by position alone, so a single merged or extra paragraph makes
    // the whole batch unusable.
    if (paragraphs.size() != expected) return std::nullopt;
    return paragraphs;
}

std::vector<std::string> arguments(const ApertiumSetup& setup, const ApertiumMode& mode) {
    std::vector<std::string> args;
    if (setup.dataDirectory) {
        args.push_back("-d");
        args.push_back(setup.dataDirectory->string());
    }
    args.push_back("-u");
    args.push_back(mode.name());
    return args;
}

std::string firstLine(std::string_view errorOutput) {
    const auto start = errorOutput.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    // Leading blank lines go first, so the line taken is the first one with text.
    errorOutput.remove_prefix(start);
    std::string line(errorOutput.substr(0, errorOutput.find('\n')));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace Apertium

}  // namespace platform::translation
