/*
 * Has the application started at login through a desktop entry in an autostart folder.
 * registerService() writes the file, unregisterService() removes it, and status() reads it back
 * and compares the program in its Exec line with this object's executable. Nothing is cached, so
 * an entry edited or deleted elsewhere shows at the next status(). execValue() and programOfExec()
 * have to stay each other's reverse, or an entry just written would not be recognised.
 */
#include "platform/system/AppService.h"

#include <unistd.h>

#include <map>
#include <sstream>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// Undoes the escapes of a desktop-entry string value (\s \n \t \r \\).
std::string unescapeString(const std::string& v) {
    // One pass from left to right, so two backslashes followed by an n give a backslash and an n,
    // not a newline.
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            switch (n) {
                case 's': out += ' '; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case '\\': out += '\\'; break;
                // An unknown escape keeps its backslash, and so does a lone one at the end of the
                // value.
                default: out += '\\'; out += n; break;
            }
        } else {
            out += v[i];
        }
    }
    return out;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    // The carriage return is stripped at the end only: getline leaves it there when the file has
    // CRLF line ends.
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> desktopEntryKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            // The header has to match exactly. Other groups, such as desktop actions, may have an
            // Exec of their own, which must not be taken for the entry's.
            inGroup = t == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        // Split at the first "=", so a value may contain more of them.
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        keys.emplace(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));  // the first occurrence wins
    }
    return keys;
}

}  // namespace

std::shared_ptr<AppService> AppService::mainApp(const std::string& bundleID, const std::string& name) {
    return std::make_shared<AutostartEntry>(bundleID, name, paths::executable());
}

// An absent executable is accepted: status() then gives notFound and registerService() throws. An
// absent directory means "autostart" under the user's configuration folder.
AutostartEntry::AutostartEntry(std::string bundleID, std::string name, std::optional<fs::path> executable,
                               std::optional<fs::path> autostartDirectory)
    : bundleID_(std::move(bundleID)),
      name_(std::move(name)),
      executable_(std::move(executable)),
      directory_(std::move(autostartDirectory)) {}

std::optional<fs::path> AutostartEntry::entryPath() const {
    fs::path dir;
    if (directory_) dir = *directory_;
    else dir = paths::configHome() / "autostart";
    return dir / (bundleID_ + ".desktop");
}

// Escapes twice, first for the quoted argument and then for the string value. A program /opt/a$b
// becomes "/opt/a\$b" and is stored as "/opt/a\\$b"; a backslash in the path ends up as four.
// Absent for a path that is empty, not UTF-8 or holds a control character.
std::optional<std::string> AutostartEntry::execValue(const fs::path& program) {
    const std::string raw = program.string();
    if (raw.empty() || !isValidUTF8(raw)) return std::nullopt;
    std::string quoted = "\"";
    for (char c : raw) {
        // A line break would end the Exec line and let the rest of the path be read as further
        // keys.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';  // "%%" is a literal percent, not a field code
        quoted += c;
    }
    quoted += '"';
    // String-level escaping of the whole value: every backslash doubles.
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else value += c;
    }
    return value;
}

// Undoes execValue() in reverse order: string escapes, then quoting, then doubled percent signs.
// Only the program is returned; arguments after it are ignored. Unquoted values are accepted too
// and end at the first space or tab.
std::optional<std::string> AutostartEntry::programOfExec(const std::string& escapedValue) {
    const std::string v = unescapeString(escapedValue);
    std::string program;
    std::size_t i = 0;
    if (!v.empty() && v[0] == '"') {
        for (i = 1; i < v.size(); ++i) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the program.
            if (v[i] == '\\' && i + 1 < v.size()) program += v[++i];
            else if (v[i] == '"') break;
            else program += v[i];
        }
        if (i >= v.size()) return std::nullopt;  // unterminated quote
    } else {
        auto end = v.find_first_of(" \t");
        program = v.substr(0, end);
    }
    // "100%%" becomes "100%"; a single percent sign is kept as it stands.
    std::string out;
    for (std::size_t k = 0; k < program.size(); ++k) {
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
        out += program[k];
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string AutostartEntry::entryText() const {
    // A path that cannot be written gives an empty Exec here; registerService() tests for that
    // beforehand, so such an entry is not saved.
    std::string exec = executable_ ? execValue(*executable_).value_or("") : "";
    std::string name;
    // Control characters turn into spaces, so a line break in the name cannot start another key.
    for (char c : name_) name += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + name + "\n"
           "Comment=Start " + name + " when you log in\n"
           "Exec=" + exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Whatever keeps the entry from being read or understood counts as not registered; notFound is
// only for an unknown executable.
AppServiceStatus AutostartEntry::status() const {
    if (!executable_) return AppServiceStatus::notFound;
    auto path = entryPath();
    if (!path) return AppServiceStatus::notRegistered;
    auto files = FileManager::defaultManager();
    if (files->itemKind(*path) != ItemKind::regular) return AppServiceStatus::notRegistered;
    std::string text;
    try {
        auto decoded = stringFromData(files->readFile(*path, 1 << 20));
        if (!decoded) return AppServiceStatus::notRegistered;
        text = std::move(*decoded);
    } catch (const std::exception&) {
        return AppServiceStatus::notRegistered;
    }
    auto keys = desktopEntryKeys(text);
    // Looking up a missing key yields an empty string, so an entry with neither key counts as
    // switched on.
    if (keys["Hidden"] == "true" || keys["X-GNOME-Autostart-enabled"] == "false")
        return AppServiceStatus::notRegistered;
    auto exec = keys.find("Exec");
    if (exec == keys.end()) return AppServiceStatus::notRegistered;
    // The comparison below is of the paths as written, without resolving links: another path to
    // the same file does not match.
    auto program = programOfExec(exec->second);
    // An entry that starts another copy of the program is not this application's.
    if (!program || fs::path(*program) != *executable_) return AppServiceStatus::notRegistered;
    return AppServiceStatus::enabled;
}

void AutostartEntry::registerService() {
    if (!executable_) throw AppServiceError("The application could not be found.");
    // Tested before anything is touched on disk, so a refusal leaves an existing entry as it was.
    if (!execValue(*executable_))
        throw AppServiceError("The application's location cannot be used to open it at login.");
    auto path = entryPath();
    if (!path) throw AppServiceError("There is no configuration folder for login items.");
    auto files = FileManager::defaultManager();
    try {
        files->createDirectory(path->parent_path(), true, 0700);
        // The file name comes from the bundle ID, so registering again replaces the earlier entry
        // and does not add a second one.
        files->atomicWrite(*path, dataFromString(entryText()), 0600);
    } catch (const FileError& e) {
        throw AppServiceError("The login item could not be saved: " + e.code().message() + ".");
    }
}

// Removing an entry that is not there succeeds, so this may be called twice. The file is chosen by
// name alone; which program it starts is not looked at.
void AutostartEntry::unregisterService() {
    auto path = entryPath();
    if (!path) return;
    auto files = FileManager::defaultManager();
    if (files->itemKind(*path) == ItemKind::absent) return;
    try {
        files->removeItem(*path);
    } catch (const FileError& e) {
        throw AppServiceError("The login item could not be removed: " + e.code().message() + ".");
    }
}

}  // namespace platform
