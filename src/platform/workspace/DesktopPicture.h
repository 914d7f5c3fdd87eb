#pragma once
// The desktop picture as GNOME-family desktops keep it: org.gnome.desktop.background
// "picture-uri", or "picture-uri-dark" while org.gnome.desktop.interface "color-scheme" is
// 'prefer-dark'. Read with the gsettings program (no GIO in the process). Other desktops, other
// schemes, an unreadable value and errors give none.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/HandlerList.h"
#include "platform/runtime/Process.h"
#include "platform/workspace/RootPicture.h"

namespace platform {

// The local file named by a printed gsettings string value such as 'file:///a%20b.jpg'; none for
// anything else (another scheme, a remote host, a query, a bad escape, a NUL, a relative path).
std::optional<std::filesystem::path> parseDesktopPictureValue(std::string_view printed);

// Runs gsettings (a few short calls): call it off the main thread.
std::optional<std::filesystem::path> readDesktopPicture();

// The printed GVariant string of a local picture: 'file://' and the absolute path with every byte
// outside A-Z a-z 0-9 - . _ ~ / escaped as %XX, so no quote, backslash or space is left and
// parseDesktopPictureValue reads it back unchanged.
std::string desktopPictureValue(const std::filesystem::path& absolute);

// How the gsettings program is run: its path, and variables set (or, with nullopt, removed) for
// it on top of this process's environment.
struct GSettingsAccess {
    std::string executable = "/usr/bin/gsettings";
    std::map<std::string, std::optional<std::string>> environment;
};

// org.gnome.desktop.background as it stands. Runs gsettings; off the main thread.
struct DesktopBackground {
    std::optional<std::filesystem::path> picture, pictureDark;  // none: empty or not a local file
    std::string options;                                        // "zoom", "none", ... unquoted
    std::string primaryColor;                                   // "#rrggbb" as stored, unquoted
    bool prefersDark = false;                                   // color-scheme is 'prefer-dark'
    std::optional<std::filesystem::path> screensaverPicture;    // org.gnome.desktop.screensaver
    // The picture shown in the scheme in use.
    const std::optional<std::filesystem::path>& shown() const { return prefersDark ? pictureDark : picture; }
};
// None when gsettings or the schema is not there.
std::optional<DesktopBackground> readDesktopBackground(const GSettingsAccess& access = {});
// Sets the picture (light and dark), its options and the fill, then reads them back from a new
// gsettings: false when a set fails or anything reads back otherwise (the in-memory back end keeps
// nothing, a desktop may refuse), and then the desktop is not known to show it. Off the main thread.
bool writeDesktopBackground(const std::filesystem::path& picture, const std::string& options,
                            const std::string& primaryColor, const GSettingsAccess& access = {});

// The picture as the desktop changes it: the three keys read once at start, then followed through
// `gsettings monitor` children; `current()` answers the last values without running anything.
// A child that ends while the watch runs is started again after a pause (5 s, doubling up to
// 5 min while they keep ending at once), and the keys are read again. Where asked, it also
// follows a program's own records of what each screen shows: the one beside a composed picture
// the desktop shows, and the root picture with its record property. Main thread.
class DesktopPictureWatch : public std::enable_shared_from_this<DesktopPictureWatch> {
public:
    struct Options {
        std::string executable = "/usr/bin/gsettings";
        // Set (or, with nullopt, removed) for the children on top of this process's environment.
        std::map<std::string, std::optional<std::string>> environment;
        // Before the first restart of a monitor that ended.
        double restartPause = 5;
        // The X display whose root picture is followed ("": $DISPLAY); none: not followed.
        std::optional<std::string> rootDisplay;
        // The root property holding the record beside the root picture.
        std::string rootRecordProperty;
        // A shown picture "<prefix>….png" has its record in "<prefix>….json" beside it; empty: none read.
        std::string compositePrefix;
    };
    static std::shared_ptr<DesktopPictureWatch> make(Options options);
    // Started on first use with the default options.
    static std::shared_ptr<DesktopPictureWatch> shared();
    ~DesktopPictureWatch();

    void start();
    void stop();
    bool isRunning() const { return running_; }
    std::optional<std::filesystem::path> current() const;
    // The text of the record beside the picture shown, read when the picture changed; none
    // for another picture or a record that cannot be read.
    const std::optional<std::string>& compositeRecord() const { return composite_; }
    // The root picture as it stands; none when the root is not followed.
    std::optional<RootPictureState> rootPicture() const;
    // Runs after each change a monitor reports.
    [[nodiscard]] ObserverToken observe(std::function<void()> handler) { return handlers_.add(std::move(handler)); }
    int changes() const { return changes_; }
    // Monitors started, the first two included.
    int launches() const { return launches_; }

private:
    explicit DesktopPictureWatch(Options options) : options_(std::move(options)) {}
    void follow(const std::string& schema, const std::vector<std::string>& keys);
    void line(const std::string& text);
    void readAll();
    void ended(const std::string& schema, const std::vector<std::string>& keys, double startedAt);
    void readComposite();

    Options options_;
    bool running_ = false;
    std::map<std::string, std::string> values_;  // key -> printed value
    std::vector<std::shared_ptr<Process>> children_;
    std::map<const void*, std::string> partial_;
    HandlerList handlers_;
    int changes_ = 0;
    int launches_ = 0;
    double pause_ = 0;  // before the next restart
    std::vector<std::shared_ptr<Timer>> restarts_;
    std::unique_ptr<RootPictureFollower> root_;
    std::optional<std::string> composite_;
};

}  // namespace platform
