#pragma once
// Code signatures of our own bundles. `Contents/_CodeSignature/CodeResources` lists every
// directory, file and link of the bundle but that folder, in bytewise path order (path, mode,
// size, SHA-256 or a link's target; programs in MacOS/ and Helpers/ also carry their
// identifier). `Contents/_CodeSignature/Signature` holds the signer's Ed25519 public key and a
// signature over the manifest; a bundle without it is signed ad hoc (the manifest alone).
//
// The check is strict: nothing missing or extra, no link out of the bundle, no setuid or setgid.
// A process is examined through a pidfd pinned when its socket connected; its executable is
// read through /proc, so the bytes hashed are the ones that run. This keeps out other users and
// other programs; a process of the same user can still defeat it (connect, then exec the
// genuine program; ptrace).
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/security/Crypto.h"

namespace platform::codesign {

// Results of checks; 0 is valid. The numbers are those the callers already know by meaning.
namespace status {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t param = -50;                // no requirement, or no running process
inline constexpr std::int32_t staticCodeChanged = -67034; // the running file is no longer the one at its path
inline constexpr std::int32_t requirementFailed = -67050; // valid, but not what the requirement names
inline constexpr std::int32_t requirementSyntax = -67052; // the requirement text is not one we read
inline constexpr std::int32_t resourcesInvalid = -67054;  // a file missing, extra, changed, a link out, setuid
inline constexpr std::int32_t signatureFailed = -67061;   // the manifest's signature or the program's hash
inline constexpr std::int32_t notSigned = -67062;         // no manifest, or the program is not in it
inline constexpr std::int32_t otherUser = -67063;         // the process runs as another user
inline constexpr std::int32_t cannotExamine = -67065;     // the running program cannot be read
}  // namespace status

struct Entry {
    enum class Kind { directory, file, link };
    Kind kind = Kind::file;
    std::string path;  // relative to the bundle, '/'-separated
    unsigned mode = 0; // permission bits (07777)
    std::uint64_t size = 0;
    std::string value;  // a file's SHA-256 in hex, a link's target; empty for a directory
    std::optional<std::string> identifier;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Manifest {
    std::vector<Entry> entries;  // bytewise path order
    std::string text() const;
    // Absent for anything but a manifest this layer writes (entries out of order included).
    static std::optional<Manifest> parse(std::string_view text);
    const Entry* find(std::string_view path) const;
};

struct Info {
    std::optional<std::string> identifier;
    std::optional<std::string> teamID;  // absent when ad hoc
    std::optional<std::string> cdhash;  // 40 lower-case hex digits
    friend bool operator==(const Info&, const Info&) = default;
};

// The first 26 characters of base32(SHA-256(public key)).
std::string teamID(const std::array<std::uint8_t, 32>& publicKey);

// Two forms only:
//   identifier "ID" and anchor apple generic and certificate leaf[subject.OU] = "TEAM"
//     (signed by the key with team id TEAM)
//   identifier "ID" and cdhash H"40 hex digits"
struct Requirement {
    std::string identifier;
    std::optional<std::string> teamID;
    std::optional<std::string> cdhash;  // lower case
    friend bool operator==(const Requirement&, const Requirement&) = default;
};
std::optional<Requirement> parseRequirement(std::string_view text);
// The anchor form when signed, else the cdhash form; absent without an identifier.
std::optional<std::string> designatedRequirement(const Info& info);
std::string requirementText(const Requirement& requirement);

// Scans the bundle into a manifest. Throws std::runtime_error naming the first file that cannot
// be signed (setuid or setgid, a link out, something other than a file, folder or link).
// Programs in Contents/MacOS and Contents/Helpers take their identifier from `identifiers`
// (bundle-relative path to identifier), else their file name.
Manifest scan(const std::filesystem::path& bundle, const std::map<std::string, std::string>& identifiers = {});
// Signs the bundle (ad hoc when `key` is null), replacing an earlier signature. Throws as scan.
void sign(const std::filesystem::path& bundle, const security::SigningKey* key,
          const std::map<std::string, std::string>& identifiers = {});

struct Verification {
    std::int32_t status = status::notSigned;
    Info info;
};
// Checks the bundle that holds `program` (bundle-relative) strictly. With `runningFd` the
// program's bytes are read from that descriptor (the running image) rather than from its path.
// Cheap checks (signature, requirement, size) come before any hashing.
Verification verifyBundle(const std::filesystem::path& bundle, const std::string& program,
                          const Requirement* requirement = nullptr, int runningFd = -1);
// A bundle folder's program, Contents/MacOS/<CFBundleExecutable> (bundle-relative); absent when
// its Info.plist does not name one plainly.
std::optional<std::string> bundleProgram(const std::filesystem::path& bundle);
// What a bundle's signature says of its program, with the manifest's signature checked but no
// file hashed: the bundle's designated identity. Absent when the manifest is missing or its
// signature fails, or the program is not listed.
std::optional<Info> signedInfo(const std::filesystem::path& bundle);
// The information of validly signed code: a bundle (its Contents/MacOS/<CFBundleExecutable>)
// or a program inside one.
std::optional<Info> staticInfo(const std::filesystem::path& path);
// The bundle three folders above a program and the program's path inside it; absent when the
// program does not stand in <bundle>/Contents/<folder>/.
std::optional<std::pair<std::filesystem::path, std::string>> bundleOf(const std::filesystem::path& program);

// A process pinned when it was met: its credentials and a pidfd that keeps its id from being
// taken by another process while we look at it.
class ProcessToken {
public:
    ProcessToken(pid_t pid, uid_t uid, gid_t gid, int pidfd) : pid_(pid), uid_(uid), gid_(gid), pidfd_(pidfd) {}
    ~ProcessToken();
    ProcessToken(ProcessToken&& o) noexcept : pid_(o.pid_), uid_(o.uid_), gid_(o.gid_), pidfd_(o.pidfd_) { o.pidfd_ = -1; }
    ProcessToken& operator=(ProcessToken&& o) noexcept;
    ProcessToken(const ProcessToken&) = delete;
    ProcessToken& operator=(const ProcessToken&) = delete;

    pid_t pid() const { return pid_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    int pidfd() const { return pidfd_; }
    // True while the pinned process has not been reaped.
    bool alive() const;

    // The peer of a connected Unix socket (SO_PEERCRED, SO_PEERPIDFD or else pidfd_open at once).
    static std::optional<ProcessToken> ofPeer(int socketFd);
    static std::optional<ProcessToken> ofSelf();

private:
    pid_t pid_;
    uid_t uid_;
    gid_t gid_;
    int pidfd_;
};

// The running program of the process against a requirement (none: validity alone).
Verification checkProcess(const ProcessToken& token, const Requirement* requirement);
// Compiles the text first: requirementSyntax when it is not one of the two forms.
std::int32_t checkProcess(const ProcessToken& token, std::string_view requirement);
// The signing information of the process's program without hashing it (signature checked).
std::optional<Info> processInfo(const ProcessToken& token);

}  // namespace platform::codesign
