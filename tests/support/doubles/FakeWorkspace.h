#pragma once
// A workspace the test runs.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/workspace/Workspace.h"

namespace platform {

// A workspace the test runs: applications launch and quit when told (posting the notifications).
class FakeWorkspace final : public Workspace {
public:
    void launch(const std::string& bundleID, bool notify = true);
    void terminate(const std::string& bundleID, bool notify = true);
    void setFrontmost(std::optional<std::string> bundleID);
    // Activations asked for, in order.
    std::vector<std::string> activations() const;
    // Addresses opened, in order; open() answers `openResult`.
    std::vector<std::string> opened() const;
    void setOpenResult(OpenResult result);
    // Files revealed, one list per call, in order; reveal() answers `openResult`.
    std::vector<std::vector<std::string>> revealed() const;

    std::optional<std::vector<RunningApplication>> runningApplications(const std::string& bundleID) const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    bool activate(const RunningApplication& app) override;
    OpenResult open(const URL& url) override;
    OpenResult reveal(const std::vector<URL>& files) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::vector<std::string>> revealed_;
    OpenResult openResult_ = OpenResult::opened;
    std::set<std::string> running_;
    std::optional<std::string> frontmost_;
    std::vector<std::string> activations_;
    int nextPid_ = 1000;
};

}  // namespace platform
