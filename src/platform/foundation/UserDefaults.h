#pragma once
// User defaults: the app's small settings, one persistent domain per bundle identifier.
//
// Look-up order for a key: the persistent domain, then the registration domain. The
// registration domain (registerDefaults) lives in memory only and belongs to this instance.
// The persistent domain is shared by every instance of the same domain and folder in the
// process, and is stored as $XDG_CONFIG_HOME/vantor/<domain>.json (folder 0700, file 0600):
//
//   {"version": 1, "values": { <key>: <typed JSON of PropertyList.h> }}
//
// Writes change memory at once; the file is rewritten by a background writer at most once per
// `writeDelay` (so a slider writing on every movement costs one disk write per interval), always
// by atomic replace. synchronize() writes now; every pending write is flushed at normal exit.
//
// A value in the file that cannot be decoded (a null, a bad tag, an integer out of range) leaves
// that key out, with one log line naming it; the other keys load. A domain file that cannot be
// read or decoded as a whole (not JSON, another layout) is renamed to
// "<domain>.json.corrupt-<UTC time>" (never overwritten) and the domain reads as empty. When even the rename fails, the domain works
// in memory but is never written to disk in this run. A domain file that is a symlink is read
// through it and replaced by a regular file on the next write (never written through).
//
// Thread-safe. Observers are called after the change is in memory, on the writing thread unless
// they were added with an executor, and never while a lock of the store is held (so they may
// read or write defaults).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ProcessIdentity.h"

namespace platform {

class DefaultsDomain;  // shared persistent state of one domain (internal)

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    struct Options {
        // The domain (bundle identifier); becomes a file name, see isValidDomainName().
        std::string domain;
        // Folder of the domain files; default defaultDirectory() at creation time.
        std::optional<std::filesystem::path> directory;
        // false: nothing touches the disk; other domains (persistentDomain(forName)) live in
        // this instance's memory too. For tests that need no files.
        bool persistent = true;
        // Longest time a change stays only in memory before the writer stores it.
        double writeDelay = 0.25;
        // Called (on the writing thread) after each successful write of a domain file. For tests.
        std::function<void(const std::filesystem::path&)> didWriteFile;
    };

    // Posted on NotificationCenter::defaultCenter() after every change, with userInfo
    // {"domain": <domain>, "key": <key>} and the changing instance as object.
    static constexpr const char* didChangeNotification = "UserDefaultsDidChange";

    // The application's defaults: domain standardDomainName(), default folder. Created on first
    // use and kept for the life of the process.
    static std::shared_ptr<UserDefaults> standard();
    // Sets the domain standard() uses; only before the first standard() call (later calls are
    // ignored and return false). Default: the process's identifier.
    static bool setStandardDomainName(std::string domain);
    static std::string standardDomainName();

    // Defaults for another domain in the default folder. Throws std::invalid_argument for a
    // domain name that is not a valid file name.
    static std::shared_ptr<UserDefaults> forSuite(const std::string& domain);
    static std::shared_ptr<UserDefaults> make(Options options);
    // In-memory defaults (Options::persistent = false).
    static std::shared_ptr<UserDefaults> ephemeral(std::string domain = ProcessIdentity::current().identifier);

    // $XDG_CONFIG_HOME/vantor, else $HOME/.config/vantor (the process's folder name).
    static std::filesystem::path defaultDirectory();
    // Non-empty, at most 200 bytes, letters, digits, '.', '-', '_' only, not starting with '.'.
    static bool isValidDomainName(std::string_view domain);
    // Writes every domain with pending changes now (all instances in the process).
    static void synchronizeAll();

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domain() const { return domain_; }
    // The file of this domain; absent for ephemeral defaults.
    std::optional<std::filesystem::path> filePath() const;

    // Merges `values` into the registration domain (later registrations win per key).
    void registerDefaults(const PlistDictionary& values);
    PlistDictionary registeredDefaults() const;

    std::optional<PlistValue> object(const std::string& key) const;
    // The kind of the value a getter would read, or absent when the key has no value at all.
    std::optional<PlistKind> kind(const std::string& key) const;
    // Strict typed getters: absent when the key is missing or holds another kind (see kind()).
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    // An integer or a real, as a double.
    std::optional<double> number(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    std::optional<Date> date(const std::string& key) const;
    std::optional<PlistArray> array(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<PlistDictionary> dictionary(const std::string& key) const;

    // Stores a value in the persistent domain (every kind is a PlistValue: bool, integer, real,
    // string, Data, Date, array, dictionary). Observers are told even when the value is unchanged.
    // A value nested more than 256 levels deep is refused (logged, nothing stored), as is a
    // setPersistentDomain holding one.
    void set(const std::string& key, PlistValue value);
    // Removes the key from the persistent domain (a registered default shows again).
    void removeObject(const std::string& key);

    // Registration and persistent values merged (persistent wins).
    PlistDictionary dictionaryRepresentation() const;

    // The stored values of any domain in this instance's folder (this one included). Absent when
    // the domain has no file and no values; a corrupt file reads as absent (after being set aside).
    // An invalid domain name is absent.
    std::optional<PlistDictionary> persistentDomain(const std::string& name) const;
    // Replaces a whole domain (written like any other change). Invalid names are ignored.
    void setPersistentDomain(const PlistDictionary& values, const std::string& name);
    // Empties the domain and deletes its file.
    void removePersistentDomain(const std::string& name);

    // Writes this domain's pending changes now. False when the write failed (or the domain is
    // barred from disk after a corrupt file could not be set aside); true when nothing was pending.
    bool synchronize();

    // Applies the changes another process made to this domain's file since this process last read
    // or wrote it, and tells observers of each key whose value really changed; returns those keys.
    // A key changed here and not in the file keeps its value here (and is written later). An
    // unreadable file (half-written, corrupt) changes nothing and stays where it is. Driven by a
    // DefaultsFileWatch (platform/runtime/DefaultsWatch.h puts one on the main loop).
    std::vector<std::string> reloadFromFile();

    // Called with the key after each set/removeObject (and for each key a setPersistentDomain or
    // removePersistentDomain of this domain changed), from any instance of this domain.
    using ChangeObserver = std::function<void(const std::string& key)>;
    [[nodiscard]] ObserverToken addObserver(ChangeObserver observer, Executor executor = {});

private:
    struct Private {};

public:
    UserDefaults(Private, Options options);

private:
    std::shared_ptr<DefaultsDomain> domainFor(const std::string& name) const;
    void notifyChange(const std::string& key);

    std::string domain_;
    Options options_;
    std::shared_ptr<DefaultsDomain> own_;
    mutable std::mutex registrationMutex_;
    PlistDictionary registration_;
    // Ephemeral mode keeps other domains here.
    mutable std::mutex othersMutex_;
    mutable std::vector<std::shared_ptr<DefaultsDomain>> ephemeralOthers_;
};

// Notices writes to a domain's file: an inotify watch on its folder, filtered to the file's name
// (other programs, like this one, replace the file by rename). Owns a non-blocking fd for a loop.
class DefaultsFileWatch {
public:
    // Absent for in-memory defaults or when the folder cannot be watched (logged).
    static std::unique_ptr<DefaultsFileWatch> make(const UserDefaults& defaults);
    ~DefaultsFileWatch();
    DefaultsFileWatch(const DefaultsFileWatch&) = delete;
    DefaultsFileWatch& operator=(const DefaultsFileWatch&) = delete;

    int fd() const { return fd_; }
    // Reads every pending event; true when one may concern the domain file.
    bool drain();

private:
    DefaultsFileWatch(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_;
    std::string name_;
};

}  // namespace platform
