#include "platform/workspace/Workspace.h"

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<Workspace>& sharedSlot() {
    static std::shared_ptr<Workspace> slot;
    return slot;
}
}  // namespace

std::shared_ptr<Workspace> Workspace::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<SystemWorkspace>();
    return slot;
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(workspace);
}

void FakeWorkspace::launch(const std::string& bundleID, bool notify) {
    {
        std::lock_guard lock(mutex_);
        running_.insert(bundleID);
    }
    if (notify) notificationCenter().post(didLaunchApplicationNotification, {{applicationKey, PlistValue(bundleID)}});
}

void FakeWorkspace::terminate(const std::string& bundleID, bool notify) {
    {
        std::lock_guard lock(mutex_);
        running_.erase(bundleID);
        if (frontmost_ == bundleID) frontmost_.reset();
    }
    if (notify) notificationCenter().post(didTerminateApplicationNotification, {{applicationKey, PlistValue(bundleID)}});
}

void FakeWorkspace::setFrontmost(std::optional<std::string> bundleID) {
    std::lock_guard lock(mutex_);
    frontmost_ = std::move(bundleID);
}

std::vector<std::string> FakeWorkspace::activations() const {
    std::lock_guard lock(mutex_);
    return activations_;
}

std::optional<std::vector<RunningApplication>> FakeWorkspace::runningApplications(const std::string& bundleID) const {
    std::lock_guard lock(mutex_);
    std::vector<RunningApplication> out;
    if (running_.count(bundleID)) out.push_back({bundleID, nextPid_});
    return out;
}

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() const {
    std::lock_guard lock(mutex_);
    if (!frontmost_) return std::nullopt;
    return RunningApplication{*frontmost_, nextPid_};
}

bool FakeWorkspace::activate(const RunningApplication& app) {
    std::lock_guard lock(mutex_);
    activations_.push_back(app.bundleIdentifier);
    frontmost_ = app.bundleIdentifier;
    return true;
}

}  // namespace platform
