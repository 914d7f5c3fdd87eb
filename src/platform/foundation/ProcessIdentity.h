#pragma once
// Who this process is to its logs, its stored settings, the desktop and its peers (the sound
// server, assistive tools, the window manager, the notification server, the login manager).
// `main` sets it once, before any thread starts; a process that never sets it (a test) reads the
// application's own.
//
//   platform::ProcessIdentity::set({.name = "Vantor", .identifier = bundleID});
//   platform::Logger log(platform::ProcessIdentity::current().identifier, "audio");
#include <string>

namespace platform {

struct ProcessIdentity {
    // Shown to people: the sound server's client, the window class, the tray, notifications.
    std::string name;
    // Reverse-DNS: the log subsystem, the defaults domain, the single-instance socket, the sound
    // server's application id.
    std::string identifier;

    // The name in lower case (ASCII), for folders, icons and service names ("vantor").
    std::string folderName() const;

    static const ProcessIdentity& current();
    // From main, before anything reads it: later readers hold references to the values.
    static void set(ProcessIdentity identity);
};

}  // namespace platform
