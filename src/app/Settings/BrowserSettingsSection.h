#pragma once
// The settings card of browser video: the switch, what the bridge is doing, the guide to loading
// the extension, the supported browsers found here with the state of each one's manifest, and the
// repairs. Keeps nothing: everything is read from the browser source and every button calls it
// (or the desktop). Main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Browser/BrowserNowPlaying.h"
#include "app/SettingsKit/SettingsKit.h"

namespace tolvin {

struct BrowserSettingsSection {
    std::shared_ptr<BrowserSettingsSource> browser;

    static constexpr const char* anchor = "island.browser";
    static constexpr const char* privacyText =
        "The Vantor extension reads only YouTube, YouTube Music, SoundCloud, Vimeo, Twitch, Bandcamp, Mixcloud and "
        "Dailymotion tabs, and only the title, artist, artwork and position of what plays. It never reads other pages, "
        "cookies or history, and sends nothing over the network.";
    static constexpr const char* refusalText =
        "A helper that is not this Vantor's tried to connect and was turned away. Press Set Up Browsers, then reload "
        "the extension.";

    enum class Ink { orange, green, secondary };
    struct StatusLine {
        std::string text;
        std::string symbol;
        Ink ink = Ink::secondary;
        friend bool operator==(const StatusLine&, const StatusLine&) = default;
    };

    StatusLine statusLine() const;
    std::optional<std::string> refusalNote() const;
    bool needsSetup() const;
    std::string extensionsPage() const;
    static std::string names(const std::vector<BrowserHome>& homes);
    // The state text of a browser's row and its button ("Set Up" or "Remove").
    static std::pair<std::string, std::string> rowState(const std::optional<HostManifestHealth>& health);

    ui::View body() const;

    // "Show Extension Folder": the folder selected in the file manager, through the shared workspace.
    void revealExtensionFolder() const;
    // "Copy Address": the extensions page on the general pasteboard, as plain text.
    void copyAddress() const;
};

}  // namespace tolvin
