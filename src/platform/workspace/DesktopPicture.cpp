/*
 * Reads, writes and watches the GNOME desktop background by running gsettings and parsing the text
 * it prints. The free functions run it afresh for each key they need. The watch instead keeps the
 * last printed text of three keys in values_, filled by readAll() and by lines from long-running
 * "monitor" children, and current() decodes it on demand. A relevant line updates the map, then
 * the composite record, and only then fires the handlers. A monitor that exits is started again
 * from a main run loop timer, until stop() ends timers, children and the root follower.
 */
#include "platform/workspace/DesktopPicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

namespace {

constexpr const char* gsettings = "/usr/bin/gsettings";

// Yields -1 for a character that is no hex digit, so a caller can treat a bad digit and a missing
// one alike.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a printed string: quoted in ' (or "), with \ escaping the quote and itself.
std::optional<std::string> unquote(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    // A lone quote character would otherwise match itself as both the opening and the closing one.
    if (s.size() < 2) return std::nullopt;
    const char q = s.front();
    if ((q != '\'' && q != '"') || s.back() != q) return std::nullopt;
    s = s.substr(1, s.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            // A backslash just before the closing quote, as in 'abc\', escapes that quote, so the
            // string has no end.
            if (i + 1 >= s.size()) return std::nullopt;
            c = s[++i];
            // Any other escape, such as \n, rejects the whole value instead of letting a wrong
            // character into the text.
            if (c != '\\' && c != '\'' && c != '"') return std::nullopt;
        } else if (c == q) {
            // A bare delimiter inside, as in 'a' 'b', means the text is more than one string.
            return std::nullopt;
        }
        out.push_back(c);
    }
    return out;
}

// Returns the output exactly as printed, with quotes and trailing newline, so callers must pass it
// through unquote. A failed run and a thrown exception both come back as nullopt.
std::optional<std::string> get(const std::string& schema, const std::string& key, const std::string& program = gsettings,
                               const std::map<std::string, std::optional<std::string>>& environment = {}) {
    try {
        auto r = runAndCapture(program, {"get", schema, key}, {}, 2.0, environment);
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
        // An unescaped ? or # would begin a query or fragment. In a file name they have to arrive
        // as %3F and %23, which are decoded below.
        if (c == '?' || c == '#' || c == '\0') return std::nullopt;
        if (c != '%') {
            path.push_back(c);
            continue;
        }
        // The bounds tests make a cut-off escape such as "%4" at the end fail like a bad digit,
        // without reading past the view.
        const int hi = i + 1 < uri.size() ? hexDigit(uri[i + 1]) : -1;
        const int lo = i + 2 < uri.size() ? hexDigit(uri[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        const char byte = static_cast<char>(hi * 16 + lo);
        // A decoded %00 would cut the path short in any call that takes a C string.
        if (byte == '\0') return std::nullopt;
        path.push_back(byte);
        i += 2;
    }
    if (path.empty() || path.front() != '/') return std::nullopt;
    // Resolves "." and ".." by text alone, without touching the disk. writeDesktopBackground
    // normalizes its path likewise, so the two can be compared.
    return std::filesystem::path(path).lexically_normal();
}

namespace {
constexpr const char* backgroundSchema = "org.gnome.desktop.background";
constexpr const char* interfaceSchema = "org.gnome.desktop.interface";

// A missing or unreadable scheme counts as light. When dark is preferred but its value is missing,
// the result is nullopt; the light picture is not used in its place.
std::optional<std::filesystem::path> pick(const std::optional<std::string>& scheme,
                                          const std::optional<std::string>& light,
                                          const std::optional<std::string>& dark) {
    const bool prefersDark = scheme && unquote(*scheme) == std::string("prefer-dark");
    const auto& value = prefersDark ? dark : light;
    if (!value) return std::nullopt;
    return parseDesktopPictureValue(*value);
}
}  // namespace

std::optional<std::filesystem::path> readDesktopPicture() {
    // The scheme comes first because it decides which picture key to ask for, so the other one is
    // not fetched.
    const auto scheme = get(interfaceSchema, "color-scheme");
    const bool dark = scheme && unquote(*scheme) == std::string("prefer-dark");
    const auto value = get(backgroundSchema, dark ? "picture-uri-dark" : "picture-uri");
    if (!value) return std::nullopt;
    return parseDesktopPictureValue(*value);
}

std::string desktopPictureValue(const std::filesystem::path& absolute) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "'file://";
    // Unsigned matters here: as a negative char, a byte above 127 would give a negative index into
    // hex.
    for (unsigned char c : absolute.string()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    out.push_back('\'');
    return out;
}

namespace {

// A printed string value without its quotes; a value of another type reads as empty.
std::string unquoted(const std::optional<std::string>& printed) {
    if (!printed) return {};
    return unquote(*printed).value_or(std::string());
}

// The value must already be GVariant text, as quoted or desktopPictureValue produce it.
bool setKey(const GSettingsAccess& access, const std::string& schema, const std::string& key, const std::string& value) {
    try {
        return runAndCapture(access.executable, {"set", schema, key, value}, {}, 5.0, access.environment).succeeded();
    } catch (const std::exception&) {
        return false;
    }
}

// A GVariant string literal of plain text: quoted, with the quote and backslash escaped.
std::string quoted(const std::string& text) {
    // unquote reverses this exactly. A double quote needs no backslash, because the delimiters are
    // single quotes.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

}  // namespace

// Only a failed read of picture-uri makes the result nullopt. Other keys that fail leave their
// field empty or false, and a picture-uri that is read but cannot be decoded still returns a
// background, without a picture.
std::optional<DesktopBackground> readDesktopBackground(const GSettingsAccess& access) {
    const auto uri = get(backgroundSchema, "picture-uri", access.executable, access.environment);
    if (!uri) return std::nullopt;
    DesktopBackground b;
    b.picture = parseDesktopPictureValue(*uri);
    if (const auto dark = get(backgroundSchema, "picture-uri-dark", access.executable, access.environment))
        b.pictureDark = parseDesktopPictureValue(*dark);
    b.options = unquoted(get(backgroundSchema, "picture-options", access.executable, access.environment));
    b.primaryColor = unquoted(get(backgroundSchema, "primary-color", access.executable, access.environment));
    b.prefersDark = unquoted(get(interfaceSchema, "color-scheme", access.executable, access.environment)) == "prefer-dark";
    if (const auto saver = get("org.gnome.desktop.screensaver", "picture-uri", access.executable, access.environment))
        b.screensaverPicture = parseDesktopPictureValue(*saver);
    return b;
}

// Sets the light and dark keys to the same picture. The keys are written one by one with no
// rollback, so after a false result some may already hold new values.
bool writeDesktopBackground(const std::filesystem::path& picture, const std::string& options,
                            const std::string& primaryColor, const GSettingsAccess& access) {
    // In a file URI a relative path would have its first component read as the host.
    if (!picture.is_absolute()) return false;
    const std::string value = desktopPictureValue(picture.lexically_normal());
    // The fill and fitting first, so the picture never shows with the old ones.
    if (!setKey(access, backgroundSchema, "primary-color", quoted(primaryColor)) ||
        !setKey(access, backgroundSchema, "picture-options", quoted(options)) ||
        !setKey(access, backgroundSchema, "picture-uri", value) ||
        !setKey(access, backgroundSchema, "picture-uri-dark", value))
        return false;
    // Successful exits are not enough: the values are read back and must match. The comparison
    // uses the normalized path, so /a/../b.png is expected back as /b.png.
    const auto back = readDesktopBackground(access);
    const auto expected = picture.lexically_normal();
    return back && back->picture == expected && back->pictureDark == expected && back->options == options &&
           back->primaryColor == primaryColor;
}

// The object has to be owned by a shared_ptr, since start(), follow() and ended() hand
// weak_from_this() to their callbacks, which do nothing once it can't be locked.
std::shared_ptr<DesktopPictureWatch> DesktopPictureWatch::make(Options options) {
    return std::shared_ptr<DesktopPictureWatch>(new DesktopPictureWatch(std::move(options)));
}

std::shared_ptr<DesktopPictureWatch> DesktopPictureWatch::shared() {
    // The first call creates and starts the watch, so it also waits for the initial gsettings
    // reads. Later calls return the same object.
    static std::shared_ptr<DesktopPictureWatch> watch = [] {
        auto w = make({});
        w->start();
        return w;
    }();
    return watch;
}

DesktopPictureWatch::~DesktopPictureWatch() { stop(); }

void DesktopPictureWatch::start() {
    if (running_) return;
    running_ = true;
    // Monitors first, so a change made while the keys are read is not missed.
    follow(backgroundSchema, {});
    // This monitor is narrowed to one key; the one for the background schema reports all its keys,
    // and line() drops those not needed.
    follow(interfaceSchema, {"color-scheme"});
    if (options_.rootDisplay && !options_.rootRecordProperty.empty()) {
        // The watch owns the follower, so a strong reference in its callback would form a cycle
        // and keep both alive.
        std::weak_ptr<DesktopPictureWatch> weak = weak_from_this();
        root_ = RootPictureFollower::open(options_.rootRecordProperty, *options_.rootDisplay, [weak] {
            if (auto self = weak.lock()) {
                ++self->changes_;
                self->handlers_.fire();
            }
        });
    }
    // Fills the values without firing the handlers, so a caller looks at current() itself after
    // starting.
    readAll();
}

std::optional<RootPictureState> DesktopPictureWatch::rootPicture() const {
    if (!root_) return std::nullopt;
    return root_->state();
}

void DesktopPictureWatch::readComposite() {
    // Cleared first, so every early return below leaves no record rather than that of an earlier
    // picture.
    composite_.reset();
    const auto shown = current();
    // An empty prefix turns the lookup off; otherwise it would match every file name.
    if (!shown || options_.compositePrefix.empty()) return;
    const std::string name = shown->filename().string();
    if (!name.starts_with(options_.compositePrefix) || shown->extension() != ".png") return;
    // Any program may name any file here: a regular one only, opened without blocking, so a FIFO
    // never holds the main loop.
    const std::filesystem::path record = std::filesystem::path(*shown).replace_extension(".json");
    const int fd = ::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    std::string text;
    // The checks use the open descriptor, so they describe the very file that is read. The limit
    // of 1 MiB applies before any memory is reserved for the text.
    bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20);
    if (whole) {
        text.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        // If the file shrank after fstat, the text is cut to the bytes that were really read.
        text.resize(got);
    }
    ::close(fd);
    if (whole) composite_ = std::move(text);
}

void DesktopPictureWatch::readAll() {
    // A key that can't be read keeps its earlier value. Text stored here still ends in a newline
    // while that from a monitor does not; unquote strips it, so compare decoded results, not the
    // stored strings.
    for (const char* key : {"picture-uri", "picture-uri-dark"})
        if (auto v = get(backgroundSchema, key, options_.executable, options_.environment)) values_[key] = *v;
    if (auto v = get(interfaceSchema, "color-scheme", options_.executable, options_.environment))
        values_["color-scheme"] = *v;
    readComposite();
}

void DesktopPictureWatch::stop() {
    // Cleared before the children are terminated, so that their exit handlers reach ended() and
    // return without planning a restart. The values stay, and current() still answers from them.
    running_ = false;
    for (auto& timer : restarts_) timer->invalidate();
    restarts_.clear();
    for (auto& child : children_)
        if (child && child->isRunning()) child->terminate();
    children_.clear();
    root_.reset();
}

std::optional<std::filesystem::path> DesktopPictureWatch::current() const {
    auto value = [&](const char* key) -> std::optional<std::string> {
        auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    return pick(value("color-scheme"), value("picture-uri"), value("picture-uri-dark"));
}

void DesktopPictureWatch::follow(const std::string& schema, const std::vector<std::string>& keys) {
    Process::Options o{.executable = options_.executable};
    o.arguments = {"monitor", schema};
    o.arguments.insert(o.arguments.end(), keys.begin(), keys.end());
    o.standardOutput = Process::Stdio::pipe;
    o.standardError = Process::Stdio::discard;
    o.environment = options_.environment;
    o.endsWithParent = true;  // a monitor means nothing without us, also after a crash
    // Set after the configured environment is copied, so it overrides any LC_ALL given there.
    o.environment["LC_ALL"] = "C";
    std::shared_ptr<Process> child;
    try {
        child = Process::launch(std::move(o));
    } catch (const ProcessError&) {
        return;  // no gsettings: the values read at start stay
    }
    children_.push_back(child);
    ++launches_;
    std::weak_ptr<DesktopPictureWatch> weak = weak_from_this();
    // Serves only as a key into partial_ and is never dereferenced. Each monitor needs its own
    // buffer, or halves of lines from two children could mix.
    const void* id = child.get();
    const double startedAt = currentClock()->continuous();
    child->onExit([weak, id, schema, keys, startedAt](const Process::Termination&) {
        auto self = weak.lock();
        if (!self) return;
        // The child stays listed until the restart: it is inside its own call here.
        self->partial_.erase(id);
        self->ended(schema, keys, startedAt);
    });
    child->onStandardOutput([weak, id](const Data& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::string& buffer = self->partial_[id];
        buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (buffer.size() > 65536) buffer.clear();  // no line is that long
        // Output arrives in arbitrary pieces: "picture-" may come first and "uri: ..." later. One
        // piece may also hold several lines, and an unfinished rest waits for the next.
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::string text = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            self->line(text);
        }
    });
}

void DesktopPictureWatch::ended(const std::string& schema, const std::vector<std::string>& keys, double startedAt) {
    if (!running_) return;
    // A monitor that ran a while ended for a reason of its own: start again soon. One that keeps
    // ending at once waits longer each time, so a broken gsettings costs nothing.
    const double now = currentClock()->continuous();
    // With a restartPause of 1, quick failures wait 1, 2, 4 and so on up to 256, then 300 from
    // there on. Both monitors share pause_, so the failures of one also lengthen the wait of the
    // other.
    if (pause_ <= 0 || now - startedAt >= 60) pause_ = options_.restartPause;
    const double pause = pause_;
    pause_ = std::min(pause_ * 2, 300.0);
    std::weak_ptr<DesktopPictureWatch> weak = weak_from_this();
    std::shared_ptr<Timer> timer = RunLoop::main().addTimer(pause, false, [weak, schema, keys] {
        auto self = weak.lock();
        if (!self || !self->running_) return;
        // Without this sweep both lists would grow with each restart.
        std::erase_if(self->restarts_, [](const auto& t) { return !t->isValid(); });
        std::erase_if(self->children_, [](const auto& c) { return !c->isRunning(); });
        // Taken before the reread, so handlers fire only if the picture in effect differs. A new
        // light picture goes unannounced here while dark is preferred, whereas line() fires for
        // any of its three keys.
        const auto before = self->current();
        self->follow(schema, keys);
        // What changed while no one listened.
        self->readAll();
        if (self->current() != before) {
            ++self->changes_;
            self->handlers_.fire();
        }
    });
    // Kept so that stop() can cancel a restart that is still waiting.
    restarts_.push_back(timer);
}

void DesktopPictureWatch::line(const std::string& text) {
    // "picture-uri: 'file:///a.jpg'"
    const auto colon = text.find(": ");
    // The first ": " ends the key, so a later one inside the value stays part of it.
    if (colon == std::string::npos) return;
    const std::string key = text.substr(0, colon);
    if (key != "picture-uri" && key != "picture-uri-dark" && key != "color-scheme") return;
    values_[key] = text.substr(colon + 2);
    // Must follow the update of values_, from which it finds the picture, and precede the
    // handlers, so they see the record that belongs to the new picture.
    readComposite();
    ++changes_;
    handlers_.fire();
}

}  // namespace platform
