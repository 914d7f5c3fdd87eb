#pragma once
// Showing files selected in the desktop's file manager, the freedesktop way: the session bus's
// org.freedesktop.FileManager1.ShowItems (Nautilus, Dolphin, Nemo, Thunar, ... answer it). Where
// no file manager answers (no bus, no such name, an error), the workspace behind it shows the
// first file's folder (SystemWorkspace: xdg-open). Everything else goes to that workspace too.
//
//   platform::Workspace::setShared(std::make_shared<platform::dbus::FileManagerWorkspace>(
//       platform::Workspace::shared()));
//
// Main thread: the call is answered on the main loop.
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "platform/dbus/BusConnection.h"
#include "platform/workspace/Workspace.h"

namespace platform::dbus {

class FileManagerWorkspace final : public Workspace, public std::enable_shared_from_this<FileManagerWorkspace> {
public:
    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* objectPath = "/org/freedesktop/FileManager1";

    // `fallback` answers everything but reveal(), and reveal() when the bus does not.
    // `address`: the session bus to use (absent: the environment's), opened at the first reveal.
    explicit FileManagerWorkspace(std::shared_ptr<Workspace> fallback, std::optional<std::string> address = std::nullopt);

    // `opened` once the call is sent (the file manager answers later; a failure then falls back).
    OpenResult reveal(const std::vector<URL>& files) override;

    std::optional<std::vector<RunningApplication>> runningApplications(const std::string& bundleID) const override {
        return fallback_->runningApplications(bundleID);
    }
    std::optional<RunningApplication> frontmostApplication() const override { return fallback_->frontmostApplication(); }
    bool activate(const RunningApplication& app) override { return fallback_->activate(app); }
    OpenResult open(const URL& url) override { return fallback_->open(url); }

private:
    std::shared_ptr<Workspace> fallback_;
    std::optional<std::string> address_;
    std::shared_ptr<BusConnection> bus_;
    std::list<SlotPtr> pending_;
};

}  // namespace platform::dbus
