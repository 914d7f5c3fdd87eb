#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/Update/CodeSignVerifier.h"
#include "core/Network/HTTPTransport.h"
#include "core/Update/PendingInstall.h"
#include "core/Update/UpdateManifest.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Task.h"

namespace tolvin {

// Turns an offered release into the new copy in place of the running one: download into the
// work folder, size and digest, unpack (zip, in process), identity and version, signature, then
// the swap with a hidden backup and rollback. It keeps nothing between calls but files in the
// work folder (0700) and the PendingInstall it returns.
class UpdateInstaller {
public:
    UpdateInstaller(std::shared_ptr<HTTPTransport> transport, std::shared_ptr<const BundleVerifier> verifier,
                    std::filesystem::path workDir);

    const std::filesystem::path& workDir() const { return workDir_; }

    // Main-loop task: the verified new application inside its staging folder. The file work
    // runs on the installer's own queue.
    platform::Task<std::filesystem::path> prepare(UpdateRelease release, std::filesystem::path current,
                                                  std::string currentVersion) const;
    // The steps after the download, on the calling thread: size, digest, unpacking, identity,
    // version, signature.
    std::filesystem::path check(const UpdateRelease& release, const std::filesystem::path& archive,
                                const std::filesystem::path& current, std::string_view currentVersion) const;
    // The staging folder of a version, made afresh (0700 work folder above it); wrongBundle for
    // a version that may not name a folder.
    std::filesystem::path stage(const UpdateRelease& release) const;
    static std::filesystem::path archivePath(const std::filesystem::path& staging, const UpdateRelease& release);

    // The swap. `staged` is copied beside `over` (hidden) unless it can be renamed there, the two
    // are exchanged in one step, and the old copy becomes the backup; where the file system
    // cannot exchange, the old copy is renamed aside first. The placed copy is verified against
    // the backup; any failure after the old copy moved rolls back.
    PendingInstall install(const std::filesystem::path& staged, const std::filesystem::path& over,
                           std::string_view version) const;

    // Puts a backup back by renames: the copy at `to` aside, the backup in, the aside copy
    // removed (or put back when the backup cannot move). Nothing happens without a backup.
    static void restore(const std::filesystem::path& backup, const std::filesystem::path& to);
    // At launch: when the recorded version runs, writes its marker and drops the backup; always
    // clears its staging folder. Only paths this installer would have made are touched: the
    // backup beside the installed copy, the marker and staging folder in `workDir`.
    static void confirmLaunch(const PendingInstall& pending, std::string_view runningVersion,
                              const std::filesystem::path& workDir);
    // 64 lower-case hex digits; throws std::system_error when the file cannot be read.
    static std::string sha256(const std::filesystem::path& file);

private:
    std::shared_ptr<HTTPTransport> transport_;
    std::shared_ptr<const BundleVerifier> verifier_;
    std::filesystem::path workDir_;
    std::shared_ptr<platform::SerialQueue> queue_;
};

}  // namespace tolvin
