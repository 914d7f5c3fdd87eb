/*
 * Stands in for the desktop's workspace by keeping a few containers in memory, which a test fills
 * and reads back. The test sets up running and frontmost applications and the result to give, code
 * under test calls the workspace methods, and the test then reads what was recorded. One mutex
 * guards all of it, and the readers return copies.
 */
#include "support/doubles/FakeWorkspace.h"

namespace platform {

std::vector<std::string> FakeWorkspace::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void FakeWorkspace::setOpenResult(OpenResult result) {
    std::lock_guard lock(mutex_);
    openResult_ = result;
}

OpenResult FakeWorkspace::open(const URL& url) {
    std::lock_guard lock(mutex_);
    opened_.push_back(url.absoluteString());
    return openResult_;
}

std::vector<std::vector<std::string>> FakeWorkspace::revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
}

// Nothing is recorded when fileAddresses yields an empty list; otherwise the whole call becomes
// one entry, even if the preset result is a failure.
OpenResult FakeWorkspace::reveal(const std::vector<URL>& files) {
    const auto local = fileAddresses(files);
    std::lock_guard lock(mutex_);
    if (local.empty()) return OpenResult::unavailable;
    std::vector<std::string> list;
    for (const auto& u : local) list.push_back(u.absoluteString());
    revealed_.push_back(std::move(list));
    return openResult_;
}

void FakeWorkspace::launch(const std::string& bundleID, bool notify) {
    {
        std::lock_guard lock(mutex_);
        running_.insert(bundleID);
    }
    // Posted after the lock is released, because an observer calling back into this object on the
    // same thread would block on the non-recursive mutex.
    if (notify) notificationCenter().post(didLaunchApplicationNotification, {{applicationKey, PlistValue(bundleID)}});
}

void FakeWorkspace::terminate(const std::string& bundleID, bool notify) {
    {
        std::lock_guard lock(mutex_);
        running_.erase(bundleID);
        // Quitting a background application leaves the frontmost one as it was.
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

// The application need not have been launched here: the request is logged and it becomes frontmost
// regardless.
bool FakeWorkspace::activate(const RunningApplication& app) {
    std::lock_guard lock(mutex_);
    activations_.push_back(app.bundleIdentifier);
    frontmost_ = app.bundleIdentifier;
    return true;
}

}  // namespace platform
