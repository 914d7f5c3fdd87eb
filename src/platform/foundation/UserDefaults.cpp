/*
 * Keeps user settings in memory and stores each persistent domain as a JSON file. UserDefaults is
 * the front: it looks up values in its domain first, then in the registered fallbacks, and tells
 * observers about changes. DefaultsDomain holds the shared values; a change marks it dirty and
 * queues it for one background thread, which writes it after a delay. A process-wide registry
 * hands the same domain object to users of the same file, and an exit hook writes what is still
 * pending. DefaultsFileWatch reports changes in the folder, after which reloadFromFile merges what
 * other processes wrote.
 */
#include "platform/foundation/UserDefaults.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessIdentity.h"

namespace fs = std::filesystem;

namespace platform {

namespace {
const Logger& log() {
    static const auto* l = new Logger("platform.foundation", "UserDefaults");
    return *l;
}
// 64 << 20 is 67108864 bytes (64 MiB), the limit handed to the file read.
constexpr std::uint64_t kMaxFileBytes = 64ull << 20;
// Written into each file and required on reading: a file with another version counts as
// unreadable, and load() then moves it aside.
constexpr std::int64_t kFormatVersion = 1;
constexpr int kMaxValueDepth = 256;
}  // namespace

// The shared state of one persistent domain: its values, its file and its observers.
class DefaultsDomain {
public:
    // Shared by the observer list, the token and any callback already handed to an executor.
    // Clearing `active` therefore also silences calls that are queued but have not started.
    struct ObserverEntry {
        UserDefaults::ChangeObserver callback;
        Executor executor;
        std::atomic<bool> active{true};
    };

    DefaultsDomain(std::string name, std::optional<fs::path> file, double writeDelay)
        : name_(std::move(name)), file_(std::move(file)), writeDelay_(writeDelay) {}
    ~DefaultsDomain();

    const std::string& name() const { return name_; }
    const std::optional<fs::path>& file() const { return file_; }

    void load();
    std::optional<PlistValue> get(const std::string& key) const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    PlistDictionary snapshot() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    // Tells a domain that does not exist (nullopt) from one that exists but is empty, which plain
    // snapshot() cannot do.
    std::optional<PlistDictionary> presentValues() const {
        std::lock_guard lock(mutex_);
        if (!present_ && values_.empty()) return std::nullopt;
        return values_;
    }
    // markDirty() takes mutex_ itself, so the inner block must release it first; std::mutex cannot
    // be locked twice by one thread.
    void set(const std::string& key, PlistValue value) {
        {
            std::lock_guard lock(mutex_);
            values_.insert_or_assign(key, std::move(value));
            present_ = true;
        }
        markDirty();
    }
    void remove(const std::string& key) {
        {
            std::lock_guard lock(mutex_);
            values_.erase(key);
        }
        markDirty();
    }
    // Replaces everything; returns the keys whose value changed.
    std::vector<std::string> replace(const PlistDictionary& values) {
        std::vector<std::string> changed;
        {
            std::lock_guard lock(mutex_);
            changed = changedKeys(values_, values);
            values_ = values;
            present_ = true;
        }
        markDirty();
        return changed;
    }
    std::vector<std::string> clearAndDeleteFile();
    // Applies what another process changed in the file since we last read or wrote it; returns
    // the keys whose value in memory really changed.
    std::vector<std::string> reloadFromOutside();

    // Writes pending changes now. False on failure or when barred from disk.
    bool flush();

    // The domain may be shared by several users, so the shortest delay asked for wins: 2.0 then
    // 0.5 gives 0.5, and a later 5.0 changes nothing. Negative values count as 0. A write already
    // queued keeps its due time.
    void setWriteDelay(double seconds) {
        std::lock_guard lock(mutex_);
        writeDelay_ = std::min(writeDelay_, std::max(0.0, seconds));
    }
    void setDidWriteFile(std::function<void(const fs::path&)> hook) {
        std::lock_guard lock(mutex_);
        didWriteFile_ = std::move(hook);
    }
    // The writer thread calls this before flush(), not after: a change made while the file is
    // being written can then queue a new write instead of relying on the one in progress.
    void clearScheduled() {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
    }

    std::shared_ptr<ObserverEntry> addObserver(UserDefaults::ChangeObserver cb, Executor ex) {
        auto e = std::make_shared<ObserverEntry>();
        e->callback = std::move(cb);
        e->executor = std::move(ex);
        std::lock_guard lock(observersMutex_);
        observers_.push_back(e);
        return e;
    }
    void removeObserver(const std::shared_ptr<ObserverEntry>& e) {
        e->active.store(false);
        std::lock_guard lock(observersMutex_);
        std::erase(observers_, e);
    }
    // Returns a copy, so callbacks run without observersMutex_ and may add or remove observers
    // themselves.
    std::vector<std::shared_ptr<ObserverEntry>> observers() const {
        std::lock_guard lock(observersMutex_);
        return observers_;
    }

    // The first pass finds keys that are gone from or different in b, the second those only in b,
    // so no key is listed twice. From {x:1, y:2} to {y:3, z:4} the result is x, y, z.
    static std::vector<std::string> changedKeys(const PlistDictionary& a, const PlistDictionary& b) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : a) {
            auto it = b.find(k);
            if (it == b.end() || !(it->second == v)) keys.push_back(k);
        }
        for (const auto& [k, v] : b)
            if (!a.count(k)) keys.push_back(k);
        return keys;
    }

    // Set right after make_shared by whoever creates the domain. Without it markDirty() has
    // nothing to queue, and changes wait for an explicit flush or the destructor.
    std::weak_ptr<DefaultsDomain> weakSelf;

private:
    // Identity of the file as we last read or wrote it: our own replace needs no reload.
    struct FileStamp {
        dev_t dev = 0;
        ino_t ino = 0;
        std::int64_t mtimeNs = 0;
        std::int64_t size = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    std::optional<FileStamp> stampNow() const;
    // Reads and decodes the file; absent file -> empty; unreadable/undecodable -> nullopt + why.
    std::optional<PlistDictionary> readFile(std::string* why) const;

    void markDirty();
    void setAside(const std::string& why);

    const std::string name_;
    const std::optional<fs::path> file_;

    // Guards the fields down to didWriteFile_. Where both are needed, writeMutex_ is taken before
    // this one, and the registry's mutex also comes before it; the reverse order could deadlock.
    mutable std::mutex mutex_;
    PlistDictionary values_;
    bool present_ = false;  // a valid file was read, or values were set since
    bool dirty_ = false;
    // True while a write is queued, so a burst of changes leads to one queue entry rather than one
    // per change.
    bool scheduled_ = false;
    bool barred_ = false;  // a bad file could not be moved aside: never overwrite it
    // Counts changes, so that flush() can tell whether the values moved on while it was writing
    // its copy.
    std::uint64_t generation_ = 0;
    // The base for merging outside changes: comparing it with the new file shows what the other
    // process changed, whatever is pending in memory.
    PlistDictionary onDisk_;              // the file's values as we last read or wrote them
    std::optional<FileStamp> diskStamp_;  // and its identity then
    double writeDelay_;
    std::function<void(const fs::path&)> didWriteFile_;

    std::mutex writeMutex_;  // one file write at a time, in generation order

    mutable std::mutex observersMutex_;
    std::vector<std::shared_ptr<ObserverEntry>> observers_;
};

namespace {

// Process-wide: every live persistent domain, and the writer thread that stores them.
struct Registry {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::string, std::weak_ptr<DefaultsDomain>> domains;
    // Weak references: a queued write does not keep a domain alive, and a domain that goes away
    // first writes its changes in its destructor.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<DefaultsDomain>>> queue;
    std::thread writer;
    bool stopping = false;
    bool exitHookInstalled = false;
    // Atomic because the exit hook reads it before touching the mutex, which may be locked forever
    // in a forked child.
    std::atomic<pid_t> ownerPid{0};
};

Registry& registry() {
    static auto* r = new Registry();  // never destroyed: used from atexit and static destructors
    return *r;
}

// Runs with the registry mutex held except while waiting or writing. Each wake-up starts over with
// a fresh search for the earliest entry, since an earlier one may have been added or the exit hook
// may have set `stopping`.
void writerLoop() {
    pthread_setname_np(pthread_self(), "defaults-write");
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    while (!r.stopping) {
        if (r.queue.empty()) {
            r.wake.wait(lock);
            continue;
        }
        auto next = std::min_element(r.queue.begin(), r.queue.end(),
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
        auto now = std::chrono::steady_clock::now();
        if (next->first > now) {
            auto due = next->first;  // the queue may grow (and move) while we wait
            r.wake.wait_until(lock, due);
            continue;
        }
        auto domain = next->second.lock();
        r.queue.erase(next);
        if (!domain) continue;
        // Writing a file is slow, and code it reaches may need this mutex through schedule() or
        // acquireDomain(), so it is released for the whole write.
        lock.unlock();
        domain->clearScheduled();
        domain->flush();
        domain.reset();  // a last reference may flush again in the destructor: not under the lock
        lock.lock();
    }
}

// Collects strong references under the lock and writes after releasing it, so that slow disk work
// does not block the registry. Domains without a file never enter the registry and are not
// covered.
void flushEverything() {
    auto& r = registry();
    std::vector<std::shared_ptr<DefaultsDomain>> live;
    {
        std::lock_guard lock(r.mutex);
        for (auto& [path, weak] : r.domains)
            if (auto d = weak.lock()) live.push_back(d);
    }
    for (auto& d : live) d->flush();
}

void onExit() {
    auto& r = registry();
    // A forked child shares none of our threads (and maybe a locked mutex): leave it all alone.
    if (r.ownerPid.load() != getpid()) return;
    std::thread writer;
    {
        std::lock_guard lock(r.mutex);
        r.stopping = true;
        // Moved out under the lock and joined outside it: the writer needs the mutex to notice
        // `stopping` and leave its loop.
        writer = std::move(r.writer);
    }
    r.wake.notify_all();
    if (writer.joinable()) {
        // exit() may have been called on the writer thread itself, for instance from a write hook,
        // and a thread cannot join itself.
        if (writer.get_id() == std::this_thread::get_id()) writer.detach();
        else writer.join();
    }
    // Only after the writer has stopped, so entries whose delay had not run out are written now.
    flushEverything();
}

void installExitHook(Registry& r) {
    // Called with r.mutex held.
    if (r.exitHookInstalled) return;
    r.exitHookInstalled = true;
    r.ownerPid.store(getpid());
    std::atexit(onExit);
}

void schedule(const std::shared_ptr<DefaultsDomain>& d, double delay) {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (r.stopping) return;  // exiting: the exit hook flushes
        installExitHook(r);
        // The thread starts with the first scheduled write, so a process that only reads settings
        // never has one.
        if (!r.writer.joinable()) r.writer = std::thread(writerLoop);
        auto due = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay));
        r.queue.emplace_back(due, d);
    }
    r.wake.notify_all();
}

// A key as a log line names it: long ones are cut (on a character boundary).
std::string shownKey(const std::string& key) {
    constexpr std::size_t kLongest = 120;
    if (key.size() <= kLongest) return "\"" + key + "\"";
    // Steps back over UTF-8 continuation bytes (10xxxxxx). If a three-byte character starts at
    // byte 118, byte 120 is its last, and the cut moves back to 118, leaving the whole character
    // out.
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + key.substr(0, cut) + "\u2026\"";
}


}  // namespace

// Writes what a queued entry can no longer write, since its weak reference has expired by now. A
// domain without pending changes returns from flush() at once.
DefaultsDomain::~DefaultsDomain() {
    if (file_) flush();
}

// The generation goes up on each change, even when a write is already queued, so a flush running
// right now sees that its copy is out of date.
void DefaultsDomain::markDirty() {
    bool needSchedule = false;
    double delay;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        dirty_ = true;
        if (file_ && !scheduled_ && !barred_) {
            scheduled_ = true;
            needSchedule = true;
        }
        delay = writeDelay_;
    }
    // Called after mutex_ is released: schedule() takes the registry mutex, and acquireDomain()
    // locks in the order registry, then domain.
    if (needSchedule)
        if (auto self = weakSelf.lock()) schedule(self, delay);
}

void DefaultsDomain::setAside(const std::string& why) {
    // Called from load() before the domain is shared.
    const fs::path& path = *file_;
    // On success the original name is free again, the domain starts empty and the next write
    // creates a new file. The qualified name is needed because this member hides the free
    // function.
    if (auto aside = platform::setAside(path)) {
        log().error("defaults file ", path.string(), " could not be read (", why, "); kept as ", aside->string());
    } else {
        barred_ = true;
        log().error("defaults file ", path.string(), " could not be read (", why,
                    ") nor moved aside; changes to domain ", name_, " stay in memory");
    }
}

// Gives nullopt for an absent file, and two nullopts compare equal, so a file that never existed
// does not look changed. Times are joined into nanoseconds: 5 s and 7 ns become 5000000007.
std::optional<DefaultsDomain::FileStamp> DefaultsDomain::stampNow() const {
    struct stat st {};
    if (!file_ || ::stat(file_->c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     std::int64_t(st.st_size)};
}

std::optional<PlistDictionary> DefaultsDomain::readFile(std::string* why) const {
    FileManager fm;
    // Absent is not an error: the empty dictionary makes a reload treat a deleted file as the
    // removal of the keys it held.
    if (fm.itemKind(*file_) == ItemKind::absent) return PlistDictionary{};
    Data bytes;
    try {
        bytes = fm.readFile(*file_, kMaxFileBytes);
    } catch (const FileError& e) {
        *why = e.code().message();
        return std::nullopt;
    }
    std::string error;
    auto doc = json::parse(bytes, &error);
    if (!doc) {
        *why = "not JSON: " + error;
        return std::nullopt;
    }
    auto version = json::integer(*doc, "version");
    auto* values = json::member(*doc, "values");
    if (version != kFormatVersion || !values || !values->is_object()) {
        *why = "unexpected layout";
        return std::nullopt;
    }
    // One value we cannot take costs that key only, never the user's other settings.
    return PlistValue::dictionaryFromTypedJSON(*values, [this](const std::string& key, const std::string& reason) {
        log().error("defaults file ", file_->string(), ": left out key ", shownKey(key), " (", reason, ")");
    });
}

// Touches the fields without locking, which holds only because acquireDomain() calls it before
// anyone else has the domain.
void DefaultsDomain::load() {
    if (!file_) return;
    // A writer killed mid-write leaves its temporary file; the domain file itself is whole.
    FileManager().removeStaleTemporaryFiles(*file_);
    if (FileManager().itemKind(*file_) == ItemKind::absent) return;
    // Taken before reading: if the file is replaced in between, the older stamp no longer matches
    // and the next reload reads it again. Taken afterwards, it could hide that change.
    auto stamp = stampNow();
    std::string why;
    auto values = readFile(&why);
    if (!values) {
        setAside(why);
        return;
    }
    values_ = std::move(*values);
    onDisk_ = values_;
    diskStamp_ = stamp;
    present_ = true;
}

// A three-way merge of the last known file, the new file and memory. With {a:1, b:2} last known,
// {a:1, b:3} on disk and {a:5, b:2} in memory, only b changed outside: b becomes 3 and the unsaved
// a:5 stays.
std::vector<std::string> DefaultsDomain::reloadFromOutside() {
    if (!file_) return {};
    std::lock_guard writeLock(writeMutex_);  // never between our own write and its bookkeeping
    auto stamp = stampNow();
    {
        std::lock_guard lock(mutex_);
        // An equal stamp means the file is the one we last read or wrote, so the change event came
        // from our own write and nobody needs to be told.
        if (barred_ || stamp == diskStamp_) return {};
    }
    std::string why;
    auto disk = readFile(&why);
    if (!disk) {
        // Possibly a write still in progress: keep what we have and wait for the next change. The
        // file is not set aside here; it belongs to whoever is writing it.
        log().error("defaults file ", file_->string(), " changed but could not be read (", why, "); keeping the values in memory");
        return {};
    }
    std::vector<std::string> changed;
    std::lock_guard lock(mutex_);
    for (const auto& key : changedKeys(onDisk_, *disk)) {
        auto now = values_.find(key);
        auto there = disk->find(key);
        if (there == disk->end()) {
            // Memory already agrees with the file, here and in the equality test below, so the key
            // is not reported as changed.
            if (now == values_.end()) continue;
            values_.erase(now);
        } else {
            if (now != values_.end() && now->second == there->second) continue;
            values_.insert_or_assign(key, there->second);
        }
        changed.push_back(key);
    }
    if (!disk->empty()) present_ = true;
    // Updated even when no value in memory changed; otherwise the next merge would compare with an
    // outdated base.
    onDisk_ = std::move(*disk);
    diskStamp_ = stamp;
    return changed;
}

bool DefaultsDomain::flush() {
    if (!file_) return true;
    // Held until return, so writes follow one another and reloadFromOutside() cannot see a new
    // file with the old stamp. mutex_ is held only for the copying, so reads and changes go on
    // during the write.
    std::lock_guard writeLock(writeMutex_);
    PlistDictionary snapshot;
    std::uint64_t generation;
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return true;
        // Pending changes exist but may not be stored, hence false, unlike a domain without a
        // file, where there is nothing to store.
        if (barred_) return false;
        snapshot = values_;
        generation = generation_;
        hook = didWriteFile_;
    }
    try {
        nlohmann::ordered_json doc = nlohmann::ordered_json::object();
        doc["version"] = kFormatVersion;
        doc["values"] = PlistValue::toTypedJSON(snapshot);
        json::WriteOptions options;
        options.prettyPrinted = true;
        options.sortedKeys = true;
        options.escapeSlashes = false;
        Data bytes = json::writeData(doc, options);
        bytes.push_back('\n');
        FileManager fm;
        fm.createDirectory(file_->parent_path(), true, 0700);
        fm.atomicWrite(*file_, bytes, 0600);
    } catch (const std::exception& e) {
        log().error("could not store defaults domain ", name_, ": ", e.what());
        // dirty_ stays true, so the next flush tries again; nothing is queued for that here.
        return false;
    }
    auto stamp = stampNow();
    {
        std::lock_guard lock(mutex_);
        // A change that came in during the write has raised the generation, and the domain stays
        // dirty for the next flush. If the copy was made at 7 and the counter now stands at 8, the
        // newer value is not yet on disk.
        if (generation_ == generation) dirty_ = false;
        onDisk_ = std::move(snapshot);
        diskStamp_ = stamp;
    }
    // Runs without mutex_ but with writeMutex_ still held: a hook must not synchronously flush,
    // reload or clear this same domain. A failed write never gets here.
    if (hook) hook(*file_);
    return true;
}

// Returns every key that had a value. Holding writeMutex_ keeps a running flush from putting the
// file back afterwards, and clearing dirty_ turns a write still in the queue into a no-op.
std::vector<std::string> DefaultsDomain::clearAndDeleteFile() {
    std::lock_guard writeLock(writeMutex_);
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [k, v] : values_) changed.push_back(k);
        values_.clear();
        onDisk_.clear();
        diskStamp_.reset();
        present_ = false;
        dirty_ = false;
        ++generation_;
        // A barred domain never owned the bad file at its path, so that file stays. Removing a
        // file that does not exist sets no error.
        if (file_ && !barred_) {
            std::error_code ec;
            fs::remove(*file_, ec);
            if (ec) log().error("could not delete defaults file ", file_->string(), ": ", ec.message());
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------------------------

namespace {

// This and the two functions below allocate once and never free, so the standard instance stays
// usable while static objects are being destroyed. The mutex guards both the name and the
// instance.
std::mutex& standardMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::string& standardName() {
    static auto* name = new std::string(ProcessIdentity::current().identifier);
    return *name;
}
std::shared_ptr<UserDefaults>*& standardInstance() {
    static std::shared_ptr<UserDefaults>* instance = nullptr;
    return instance;
}

// Users of the same file get the same domain, keyed by normalized path, so "/x/./y" and "/x/y"
// meet. The registry mutex is held through load(), which keeps two threads from loading one file
// into separate domains.
std::shared_ptr<DefaultsDomain> acquireDomain(const std::string& name, const fs::path& dir, double delay,
                                              std::function<void(const fs::path&)> hook) {
    fs::path file = (dir / (name + ".json")).lexically_normal();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.domains, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = r.domains.find(file.string()); it != r.domains.end()) {
        if (auto d = it->second.lock()) {
            d->setWriteDelay(delay);
            // The hook belongs to the domain, so the latest one given replaces the earlier one; an
            // empty hook leaves it alone.
            if (hook) d->setDidWriteFile(std::move(hook));
            return d;
        }
    }
    auto d = std::make_shared<DefaultsDomain>(name, file, std::max(0.0, delay));
    d->weakSelf = d;
    if (hook) d->setDidWriteFile(std::move(hook));
    d->load();
    installExitHook(r);
    r.domains[file.string()] = d;
    return d;
}

}  // namespace

UserDefaults::UserDefaults(Private, Options options) : domain_(options.domain), options_(std::move(options)) {
    // Checked before a path is built, because the name becomes a file name. An invalid one throws,
    // so the factory functions throw too.
    if (!isValidDomainName(domain_)) throw std::invalid_argument("invalid defaults domain name: " + domain_);
    if (options_.persistent) {
        if (!options_.directory) options_.directory = defaultDirectory();
        own_ = acquireDomain(domain_, *options_.directory, options_.writeDelay, options_.didWriteFile);
    } else {
        own_ = std::make_shared<DefaultsDomain>(domain_, std::nullopt, 0.0);
        own_->weakSelf = own_;
    }
}

UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto*& instance = standardInstance();
    if (!instance) {
        Options o;
        o.domain = standardName();
        // Kept for the life of the process; the exit hook flushes it.
        instance = new std::shared_ptr<UserDefaults>(make(std::move(o)));
    }
    return *instance;
}

bool UserDefaults::setStandardDomainName(std::string domain) {
    std::lock_guard lock(standardMutex());
    // The name is fixed once standard() has created its instance; a later call returns false and
    // changes nothing.
    if (standardInstance() || !isValidDomainName(domain)) return false;
    standardName() = std::move(domain);
    return true;
}

std::string UserDefaults::standardDomainName() {
    std::lock_guard lock(standardMutex());
    return standardName();
}

std::shared_ptr<UserDefaults> UserDefaults::forSuite(const std::string& domain) {
    Options o;
    o.domain = domain;
    return make(std::move(o));
}

std::shared_ptr<UserDefaults> UserDefaults::make(Options options) {
    return std::make_shared<UserDefaults>(Private{}, std::move(options));
}

std::shared_ptr<UserDefaults> UserDefaults::ephemeral(std::string domain) {
    Options o;
    o.domain = std::move(domain);
    o.persistent = false;
    return make(std::move(o));
}

fs::path UserDefaults::defaultDirectory() {
    return paths::configHome() / ProcessIdentity::current().folderName();
}

// Letters, digits, '.', '-' and '_' leave no way to write a path separator, and the ban on a
// leading dot rules out ".." and hidden files. With ".json" the longest name has 205 bytes.
bool UserDefaults::isValidDomainName(std::string_view d) {
    if (d.empty() || d.size() > 200 || d[0] == '.') return false;
    for (char c : d) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

void UserDefaults::synchronizeAll() { flushEverything(); }

std::optional<fs::path> UserDefaults::filePath() const { return own_->file(); }

// Merges into what was registered before, with later values winning. These fallbacks are never
// written to the file and cause no notification.
void UserDefaults::registerDefaults(const PlistDictionary& values) {
    std::lock_guard lock(registrationMutex_);
    for (const auto& [k, v] : values) registration_.insert_or_assign(k, v);
}

PlistDictionary UserDefaults::registeredDefaults() const {
    std::lock_guard lock(registrationMutex_);
    return registration_;
}

// A stored value hides the registered one completely: the typed getters below convert whatever is
// found here and do not try the fallback when the stored value has the wrong kind.
std::optional<PlistValue> UserDefaults::object(const std::string& key) const {
    if (auto v = own_->get(key)) return v;
    std::lock_guard lock(registrationMutex_);
    auto it = registration_.find(key);
    if (it == registration_.end()) return std::nullopt;
    return it->second;
}

std::optional<PlistKind> UserDefaults::kind(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    return v->kind();
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    auto v = object(key);
    return v ? v->asBool() : std::nullopt;
}
std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    auto v = object(key);
    return v ? v->asInt() : std::nullopt;
}
std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    auto v = object(key);
    return v ? v->asDouble() : std::nullopt;
}
std::optional<double> UserDefaults::number(const std::string& key) const {
    auto v = object(key);
    return v ? v->asNumber() : std::nullopt;
}
std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = object(key);
    return v ? v->asString() : std::nullopt;
}
std::optional<Data> UserDefaults::data(const std::string& key) const {
    auto v = object(key);
    return v ? v->asData() : std::nullopt;
}
std::optional<Date> UserDefaults::date(const std::string& key) const {
    auto v = object(key);
    return v ? v->asDate() : std::nullopt;
}
std::optional<PlistArray> UserDefaults::array(const std::string& key) const {
    auto v = object(key);
    return v ? v->asArray() : std::nullopt;
}
std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    auto v = object(key);
    return v ? v->asStringArray() : std::nullopt;
}
std::optional<PlistDictionary> UserDefaults::dictionary(const std::string& key) const {
    auto v = object(key);
    return v ? v->asDictionary() : std::nullopt;
}

// Observers are told even when the new value equals the old one. A refused value changes nothing
// and tells nobody.
void UserDefaults::set(const std::string& key, PlistValue value) {
    // A value nested too deeply could be written but never read back: the whole file would then
    // be set aside at the next start. Refuse it here instead.
    if (value.depth() > kMaxValueDepth) {
        log().error("refused a value nested ", value.depth(), " levels deep for key ", priv(key));
        return;
    }
    own_->set(key, std::move(value));
    notifyChange(key);
}

void UserDefaults::removeObject(const std::string& key) {
    own_->remove(key);
    notifyChange(key);
}

// Stored values are laid over the registered ones, the same precedence as object().
PlistDictionary UserDefaults::dictionaryRepresentation() const {
    PlistDictionary out = registeredDefaults();
    for (auto& [k, v] : own_->snapshot()) out.insert_or_assign(k, v);
    return out;
}

// Gives nullptr for an invalid name. A persistent domain opened here may have the caller as its
// only owner; its changes are then written when that reference goes, not after the delay.
std::shared_ptr<DefaultsDomain> UserDefaults::domainFor(const std::string& name) const {
    if (name == domain_) return own_;
    if (!isValidDomainName(name)) return nullptr;
    if (options_.persistent) return acquireDomain(name, *options_.directory, options_.writeDelay, nullptr);
    std::lock_guard lock(othersMutex_);
    for (const auto& d : ephemeralOthers_)
        if (d->name() == name) return d;
    auto d = std::make_shared<DefaultsDomain>(name, std::nullopt, 0.0);
    d->weakSelf = d;
    // Kept for the life of this object, as such a domain has no file from which its values could
    // come back.
    ephemeralOthers_.push_back(d);
    return d;
}

std::optional<PlistDictionary> UserDefaults::persistentDomain(const std::string& name) const {
    auto d = domainFor(name);
    if (!d) return std::nullopt;
    return d->presentValues();
}

void UserDefaults::setPersistentDomain(const PlistDictionary& values, const std::string& name) {
    // All values are checked before any is applied, so a refused dictionary leaves the domain as
    // it was.
    for (const auto& [k, v] : values)
        if (v.depth() > kMaxValueDepth) {
            log().error("refused domain ", name, ": key ", priv(k), " is nested too deeply");
            return;
        }
    auto d = domainFor(name);
    if (!d) return;
    auto changed = d->replace(values);
    // Only changes to this object's own domain are announced, one notification per key that really
    // changed.
    if (d == own_)
        for (const auto& k : changed) notifyChange(k);
}

void UserDefaults::removePersistentDomain(const std::string& name) {
    auto d = domainFor(name);
    if (!d) return;
    auto changed = d->clearAndDeleteFile();
    if (d == own_)
        for (const auto& k : changed) notifyChange(k);
}

bool UserDefaults::synchronize() { return own_->flush(); }

std::vector<std::string> UserDefaults::reloadFromFile() {
    auto changed = own_->reloadFromOutside();
    for (const auto& k : changed) notifyChange(k);
    return changed;
}

// Gives nullptr for a domain without a file or when the watch cannot be set up. On success the
// object owns the descriptor and closes it in its destructor.
std::unique_ptr<DefaultsFileWatch> DefaultsFileWatch::make(const UserDefaults& defaults) {
    auto file = defaults.filePath();
    if (!file) return nullptr;
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        log().error("cannot watch defaults domain ", defaults.domain(), ": inotify: ", std::strerror(errno));
        return nullptr;
    }
    // The folder, not the file: the file is replaced by rename, which a watch on it would not follow.
    try {
        FileManager().createDirectory(file->parent_path(), true, 0700);
    } catch (const std::exception& e) {
        // Not fatal by itself: the folder may exist all the same, and otherwise adding the watch
        // below fails and returns nullptr.
        log().error("cannot create defaults folder: ", e.what());
    }
    // IN_MOVED_TO catches a file replaced by rename, IN_CLOSE_WRITE one written in place, the
    // other two its disappearance.
    constexpr std::uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;
    if (::inotify_add_watch(fd, file->parent_path().c_str(), mask) < 0) {
        log().error("cannot watch defaults folder ", file->parent_path().string(), ": ", std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    // Events for a watched folder carry only the entry's name, so the file name is what drain()
    // compares.
    return std::unique_ptr<DefaultsFileWatch>(new DefaultsFileWatch(fd, file->filename().string()));
}

DefaultsFileWatch::~DefaultsFileWatch() {
    if (fd_ >= 0) ::close(fd_);
}

// Empties the queue without blocking and tells whether the file may have changed. Our own writes
// count as well; the stamp check in reloadFromOutside() filters those out.
bool DefaultsFileWatch::drain() {
    bool relevant = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Events vary in length: a fixed header, then `len` bytes of name padded with NULs.
        // "app.json" may come with len 16, so strnlen finds the real 8 characters while the step
        // uses all 16.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            // Lost events (overflow) or a folder that went away: reload to be sure.
            if (ev->mask & (IN_Q_OVERFLOW | IN_IGNORED)) relevant = true;
            else if (ev->len > 0 && name_ == std::string_view(ev->name, ::strnlen(ev->name, ev->len))) relevant = true;
            at += ssize_t(sizeof(inotify_event)) + ev->len;
        }
    }
    return relevant;
}

ObserverToken UserDefaults::addObserver(ChangeObserver observer, Executor executor) {
    auto entry = own_->addObserver(std::move(observer), std::move(executor));
    std::weak_ptr<DefaultsDomain> weakDomain = own_;
    // The token holds the domain weakly, so a forgotten token does not keep it alive. `active` is
    // cleared first, so callbacks stop even if the domain is already gone.
    return ObserverToken([weakDomain, entry] {
        entry->active.store(false);
        if (auto d = weakDomain.lock()) d->removeObserver(entry);
    });
}

// Without an executor the callback runs right here on the changing thread, with no domain lock
// held, so it may read or change settings.
void UserDefaults::notifyChange(const std::string& key) {
    for (const auto& e : own_->observers()) {
        if (!e->active.load()) continue;
        if (e->executor) {
            e->executor([e, key] {
                // Checked again when the executor gets round to it, since the observer may have
                // been removed in the meantime.
                if (e->active.load()) e->callback(key);
            });
        } else {
            e->callback(key);
        }
    }
    NotificationCenter::defaultCenter().post(didChangeNotification,
                                             PlistDictionary{{"domain", domain_}, {"key", key}}, this);
}

}  // namespace platform
