/*
 * Asks the desktop portal over the session bus to show file dialogs, open addresses and files, and
 * read or follow settings. Dialogs and opening go through request, which sends a method call and
 * then waits for a separate Response signal; finish hands that outcome to the caller once. A
 * setting read is answered by the method reply itself, and a followed setting by signals. Pending
 * work is kept in requests_ and reads_, and entries are removed from a later turn of the main loop
 * because their handlers may still be running. Callbacks hold the portal weakly, so it can go away
 * while something is pending.
 */
#include "platform/portal/DesktopPortal.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/Logger.h"
#include "platform/foundation/UriList.h"
#include "platform/foundation/ProcessIdentity.h"

namespace platform::portal {

namespace {

constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
// Doubles as a marker: chooseFiles compares the error with this text to tell a closed dialog from
// a real failure.
constexpr const char* endedOtherwise = "the portal ended the request";

const Logger& portalLog() {
    static const Logger logger("portal");
    return logger;
}

// These errors mean that nobody offers the portal or the called method; callers report them as
// unavailable rather than failed.
bool isMissingService(const sd_bus_error* e) {
    return e && e->name &&
           (sd_bus_error_has_name(e, SD_BUS_ERROR_SERVICE_UNKNOWN) || sd_bus_error_has_name(e, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
            sd_bus_error_has_name(e, SD_BUS_ERROR_UNKNOWN_METHOD) || sd_bus_error_has_name(e, SD_BUS_ERROR_UNKNOWN_INTERFACE) ||
            sd_bus_error_has_name(e, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
            sd_bus_error_has_name(e, "org.freedesktop.DBus.Error.Spawn.ServiceNotFound"));
}

// A match rule's quoted value may not hold a quote or a backslash.
bool quotable(std::string_view s) { return s.find_first_of("'\\") == std::string_view::npos; }

// Reads whatever value sits inside the variants at the read position.
int readUnwrapped(sd_bus_message* m, BusValue& out) {
    // Each turn either enters one variant or reads the value. A number inside two variants is read
    // on the third turn; the bound allows seven variants, and an eighth ends in -EBADMSG. The
    // variants are not exited, so nothing after the value can be read from the message afterwards.
    for (int depth = 0; depth < 8; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        const int r = sd_bus_message_peek_type(m, &type, &contents);
        // Zero means there is nothing left to read; it becomes an error so that a missing value is
        // not taken for a successful read.
        if (r <= 0) return r < 0 ? r : -EBADMSG;
        if (type != SD_BUS_TYPE_VARIANT) {
            // A basic type has no contents, so its own letter is the signature. For an array the
            // peek gives 'a' and the element type apart: 'a' with "s" is put back together as
            // "as".
            std::string signature(1, type);
            if (contents) signature = type == SD_BUS_TYPE_ARRAY ? "a" + std::string(contents) : std::string(contents);
            return mpris::readValue(m, signature, out, 0);
        }
        if (const int e = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents); e < 0) return e;
    }
    return -EBADMSG;
}

int appendString(sd_bus_message* m, const char* key, const std::string& value) {
    return sd_bus_message_append(m, "{sv}", key, "s", value.c_str());
}

int appendBool(sd_bus_message* m, const char* key, bool value) {
    return sd_bus_message_append(m, "{sv}", key, "b", static_cast<int>(value));
}

// A folder as the portal takes it: the path's bytes with their terminating NUL.
int appendFolder(sd_bus_message* m, const std::filesystem::path& folder) {
    const std::string bytes = folder.string();
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
    if (r < 0 || (r = sd_bus_message_append(m, "s", "current_folder")) < 0 ||
        (r = sd_bus_message_open_container(m, SD_BUS_TYPE_VARIANT, "ay")) < 0 ||
        (r = sd_bus_message_append_array(m, 'y', bytes.c_str(), bytes.size() + 1)) < 0 || (r = sd_bus_message_close_container(m)) < 0)
        return r;
    return sd_bus_message_close_container(m);
}

// Adds one "filters" entry, or nothing when there are no filters. In each pair 0 marks a name
// pattern and 1 a MIME type: a filter "Images" with "*.png" and "image/jpeg" becomes ("Images",
// [(0, "*.png"), (1, "image/jpeg")]).
int appendFilters(sd_bus_message* m, const std::vector<FileFilter>& filters) {
    if (filters.empty()) return 0;
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
    if (r < 0 || (r = sd_bus_message_append(m, "s", "filters")) < 0 ||
        (r = sd_bus_message_open_container(m, SD_BUS_TYPE_VARIANT, "a(sa(us))")) < 0 ||
        (r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(sa(us))")) < 0)
        return r;
    for (const FileFilter& f : filters) {
        if ((r = sd_bus_message_open_container(m, SD_BUS_TYPE_STRUCT, "sa(us)")) < 0 ||
            (r = sd_bus_message_append(m, "s", f.name.c_str())) < 0 || (r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(us)")) < 0)
            return r;
        for (const auto& p : f.patterns)
            if ((r = sd_bus_message_append(m, "(us)", 0u, p.c_str())) < 0) return r;
        for (const auto& t : f.mimeTypes)
            if ((r = sd_bus_message_append(m, "(us)", 1u, t.c_str())) < 0) return r;
        // Containers close from the inside out: here the pairs' array and then the filter's
        // struct, after the loop the filters' array, the variant and the dictionary entry.
        if ((r = sd_bus_message_close_container(m)) < 0 || (r = sd_bus_message_close_container(m)) < 0) return r;
    }
    if ((r = sd_bus_message_close_container(m)) < 0 || (r = sd_bus_message_close_container(m)) < 0) return r;
    return sd_bus_message_close_container(m);
}

}  // namespace

// One question to the portal, owned by requests_. The handlers in its two slots refer to it by raw
// pointer, so it must stay in the list while one of them may run. answered makes the first outcome
// the only one, whether it comes from the signal, an error reply or a failed send.
struct DesktopPortal::Request {
    std::string path;
    dbus::SlotPtr call, response;
    std::function<void(PortalStatus, const dbus::BusDictionary&, const std::string&)> answer;
    bool answered = false;
};

// Works out the object path on which the portal will answer, before the call is made. The unique
// name loses its colon and its dots become underscores: ":1.42" with token "t7" gives
// "/request/1_42/t7" below the portal's object path.
std::string requestPath(std::string_view uniqueName, std::string_view token) {
    std::string sender(uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName);
    for (char& c : sender)
        if (c == '.') c = '_';
    std::string path(DesktopPortal::objectPath);
    path.append("/request/").append(sender).append("/").append(token);
    return path;
}

// Joins the addresses into one CRLF-separated list for parseUriList. One usable file is enough for
// done, and refused entries beside it are dropped without an error. If none is usable, the status
// is failed with the first refusal's reason. An empty input counts as done with no files, which
// chooseFiles treats separately.
FileChoice filesFromURIs(const std::vector<std::string>& uris) {
    FileChoice choice;
    std::string list;
    for (const auto& u : uris) {
        // A line break inside one would make it two.
        if (u.find_first_of("\r\n") != std::string::npos) continue;
        list += u;
        list += "\r\n";
    }
    const UriListResult read = parseUriList(list);
    for (const auto& p : read.paths) choice.files.emplace_back(p);
    if (!choice.files.empty() || uris.empty()) {
        choice.status = PortalStatus::done;
        return choice;
    }
    choice.status = PortalStatus::failed;
    choice.error = read.refused.empty() ? "no local file" : read.refused.front().reason;
    return choice;
}

// Creation goes through a shared_ptr because the methods rely on weak_from_this, which yields an
// empty pointer for an object no shared_ptr owns.
std::shared_ptr<DesktopPortal> DesktopPortal::make(std::optional<std::string> address) {
    return std::shared_ptr<DesktopPortal>(new DesktopPortal(std::move(address)));
}

DesktopPortal::DesktopPortal(std::optional<std::string> address) : address_(std::move(address)) {}

DesktopPortal::~DesktopPortal() {
    // The slots' handlers hold this object weakly; let them go before the connection.
    requests_.clear();
    reads_.clear();
    owner_.reset();
}

// Called before every use of the bus. A live connection is kept; otherwise a new one is opened and
// the owner watch is rebuilt on it, since handlers accept signals only after asking owner_ who
// sent them.
bool DesktopPortal::connect() {
    if (bus_ && bus_->isConnected()) return true;
    bus_ = dbus::BusConnection::open(dbus::BusConnection::Kind::session, address_);
    if (!bus_) return false;
    std::weak_ptr<DesktopPortal> weak = weak_from_this();
    // owner_ belongs to this object, so a strong pointer in its callback would keep the portal
    // alive for good.
    owner_ = std::make_unique<dbus::ServiceOwner>(bus_, service, [weak](const std::string& owner) {
        if (auto self = weak.lock(); self && self->onOwnerChange) self->onOwnerChange(owner);
    });
    return true;
}

// Sends one portal call and reports its outcome through answer. The method reply only names the
// request object; the result arrives later as a Response signal on that object. Both append
// functions are run to fill the message: first the plain arguments, then entries for the options
// dictionary, where a null appendOptions adds none.
void DesktopPortal::request(const std::string& interface, const std::string& member, const std::function<int(sd_bus_message*)>& appendArguments,
                            const std::function<int(sd_bus_message*)>& appendOptions,
                            std::function<void(PortalStatus, const dbus::BusDictionary&, const std::string&)> answer) {
    const char* unique = nullptr;
    if (!connect() || sd_bus_get_unique_name(bus_->bus(), &unique) < 0 || !unique) {
        // Posted, so that the answer does not run before request has returned.
        RunLoop::main().post([answer = std::move(answer)] { answer(PortalStatus::unavailable, {}, {}); });
        return;
    }
    // The counter gives each request of this portal its own token, and with it its own path to
    // listen on.
    const std::string token = ProcessIdentity::current().folderName() + std::to_string(++tokens_);
    auto owned = std::make_unique<Request>();
    Request* request = owned.get();
    request->answer = std::move(answer);
    request->path = requestPath(unique, token);
    requests_.push_back(std::move(owned));

    std::weak_ptr<DesktopPortal> weak = weak_from_this();
    // Used twice: for the path worked out beforehand, and again if the reply names another one.
    auto listen = [weak, request](const std::string& path) {
        auto self = weak.lock();
        if (!self) return dbus::SlotPtr{};
        std::string rule("type='signal',interface='");
        rule.append(requestInterface).append("',member='Response',path='").append(path).append("'");
        return self->bus_->match(rule, [weak, request](sd_bus_message* m) {
            auto self = weak.lock();
            // Only the portal answers its requests.
            if (!self || !self->owner_ || !self->owner_->isFromOwner(m)) return;
            // Starts as 2, the "ended otherwise" value, so it never looks like success before it
            // has been read.
            std::uint32_t response = 2;
            dbus::BusDictionary results;
            if (sd_bus_message_read(m, "u", &response) < 0 || mpris::readDictionary(m, results) < 0) {
                self->finish(request, PortalStatus::failed, {}, "unreadable response");
                return;
            }
            // 0 is done, 1 is cancelled by the user, and anything above is failed with the marker
            // text that chooseFiles looks for.
            self->finish(request, response == 0 ? PortalStatus::done : response == 1 ? PortalStatus::cancelled : PortalStatus::failed, results,
                         response > 1 ? endedOtherwise : "");
        });
    };
    // Listen before asking, so an answer cannot come first.
    request->response = listen(request->path);
    request->call = bus_->call(
        service, objectPath, interface, member,
        [&](sd_bus_message* m) {
            // The token sent here must be the one used for request->path, since the portal derives
            // the object's path from it. The lambda captures locals by reference, so the message
            // has to be filled before the call returns; openFile, saveFile and openLocalFile count
            // on the same.
            int r = appendArguments(m);
            if (r < 0 || (r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}")) < 0 ||
                (r = appendString(m, "handle_token", token)) < 0 || (appendOptions && (r = appendOptions(m)) < 0))
                return r;
            return sd_bus_message_close_container(m);
        },
        [weak, request, listen](sd_bus_message* reply) {
            auto self = weak.lock();
            if (!self) return;
            if (sd_bus_message_is_method_error(reply, nullptr)) {
                const sd_bus_error* e = sd_bus_message_get_error(reply);
                if (isMissingService(e)) portalLog().info("no desktop portal answers ", e && e->name ? e->name : "");
                // The D-Bus error name is passed on as the error text. No Response signal is
                // awaited after an error reply, so the request ends here.
                self->finish(request, isMissingService(e) ? PortalStatus::unavailable : PortalStatus::failed, {},
                             e && e->name ? e->name : "");
                return;
            }
            const char* handle = nullptr;
            // When the handle matches the expected path there is nothing to do. An already
            // answered request is only waiting for its removal and needs no new match.
            if (sd_bus_message_read(reply, "o", &handle) >= 0 && handle && request->path != handle && !request->answered) {
                // An older portal chose its own request object.
                request->path = handle;
                // Assigning the new match replaces the one on the expected path.
                request->response = listen(request->path);
            }
        });
    // Without a call slot no reply will come, so the request is ended at once; here answer runs
    // before request returns.
    if (!request->call) finish(request, PortalStatus::failed, {}, "the call could not be sent");
}

// Ends a request with its first outcome and ignores later ones. The answer is moved out and called
// last, when the request is already marked and its removal queued, so the callback may start
// another request.
void DesktopPortal::finish(Request* request, PortalStatus status, const dbus::BusDictionary& results, const std::string& error) {
    if (request->answered) return;
    request->answered = true;
    auto answer = std::move(request->answer);
    // The slot whose handler is running goes once the loop is back.
    std::weak_ptr<DesktopPortal> weak = weak_from_this();
    // The pointer serves only to find the entry by address and is not followed, and nothing
    // happens if the portal is gone by then.
    RunLoop::main().post([weak, request] {
        if (auto self = weak.lock())
            self->requests_.remove_if([request](const std::unique_ptr<Request>& r) { return r.get() == request; });
    });
    if (answer) answer(status, results, error);
}

// Shared path of both dialogs: sends the call, then turns the returned addresses into local files.
// title and parentWindow are captured by reference, which works because the arguments are appended
// while request is still running.
void DesktopPortal::chooseFiles(const std::string& member, const std::string& title,
                                const std::function<int(sd_bus_message*)>& appendOptions, std::function<void(const FileChoice&)> done,
                                const std::string& parentWindow) {
    request(
        "org.freedesktop.portal.FileChooser", member,
        [&title, &parentWindow](sd_bus_message* m) { return sd_bus_message_append(m, "ss", parentWindow.c_str(), title.c_str()); },
        appendOptions,
        [done = std::move(done)](PortalStatus status, const dbus::BusDictionary& results, const std::string& error) {
            FileChoice choice;
            // A dialog closed without a choice (Escape, its close button) ends "some other way";
            // for the user that is a cancel all the same.
            if (status == PortalStatus::failed && error == endedOtherwise) status = PortalStatus::cancelled;
            if (status == PortalStatus::done) {
                const BusValue* uris = mpris::find(results, "uris");
                // A result without "uris" is treated like an empty list.
                choice = filesFromURIs(uris ? uris->texts : std::vector<std::string>{});
                // filesFromURIs calls an empty list done, but a dialog that reports success must
                // have chosen something, so this becomes a failure.
                if (choice.status == PortalStatus::done && choice.files.empty()) {
                    choice.status = PortalStatus::failed;
                    choice.error = "no file was chosen";
                }
            } else {
                choice.status = status;
                choice.error = error;
            }
            if (done) done(choice);
        });
}

void DesktopPortal::openFile(const OpenFileOptions& o, std::function<void(const FileChoice&)> done) {
    chooseFiles(
        "OpenFile", o.title,
        [&o](sd_bus_message* m) {
            int r = 0;
            // An empty label is left out rather than sent as an empty string.
            if (!o.acceptLabel.empty() && (r = appendString(m, "accept_label", o.acceptLabel)) < 0) return r;
            // These two are sent even when false, unlike the optional entries around them.
            if ((r = appendBool(m, "multiple", o.multiple)) < 0 || (r = appendBool(m, "directory", o.directory)) < 0) return r;
            if ((r = appendFilters(m, o.filters)) < 0) return r;
            return o.currentFolder ? appendFolder(m, *o.currentFolder) : 0;
        },
        std::move(done), o.parentWindow);
}

void DesktopPortal::saveFile(const SaveFileOptions& o, std::function<void(const FileChoice&)> done) {
    chooseFiles(
        "SaveFile", o.title,
        [&o](sd_bus_message* m) {
            int r = 0;
            if (!o.acceptLabel.empty() && (r = appendString(m, "accept_label", o.acceptLabel)) < 0) return r;
            // The suggested file name is sent only when there is one; the folder goes separately
            // as current_folder.
            if (!o.currentName.empty() && (r = appendString(m, "current_name", o.currentName)) < 0) return r;
            if ((r = appendFilters(m, o.filters)) < 0) return r;
            return o.currentFolder ? appendFolder(m, *o.currentFolder) : 0;
        },
        std::move(done), o.parentWindow);
}

// Hands over web and mail addresses only. Any other scheme, or none, is reported as failed without
// touching the bus, and the callback is posted so that it runs after this method has returned.
void DesktopPortal::openURI(const URL& url, std::function<void(PortalStatus)> done) {
    const auto& scheme = url.scheme();
    if (!scheme || (*scheme != "http" && *scheme != "https" && *scheme != "mailto")) {
        RunLoop::main().post([done = std::move(done)] {
            if (done) done(PortalStatus::failed);
        });
        return;
    }
    // Captured by value below, so the message does not depend on the caller's url.
    const std::string address = url.absoluteString();
    request(
        "org.freedesktop.portal.OpenURI", "OpenURI",
        [address](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "", address.c_str()); }, nullptr,
        [done = std::move(done)](PortalStatus status, const dbus::BusDictionary&, const std::string&) {
            if (done) done(status);
        });
}

// Passes an open descriptor instead of a path. O_PATH only names the file and needs no read
// permission on it. If it cannot be opened, failed is posted and the portal is not asked; with ask
// set, the portal is told to let the user pick the application.
void DesktopPortal::openLocalFile(const std::filesystem::path& path, bool ask, std::function<void(PortalStatus)> done) {
    // The portal opens what the descriptor names, so the name cannot change under it.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        RunLoop::main().post([done = std::move(done)] {
            if (done) done(PortalStatus::failed);
        });
        return;
    }
    request(
        "org.freedesktop.portal.OpenURI", "OpenFile", [fd](sd_bus_message* m) { return sd_bus_message_append(m, "sh", "", fd); },
        [ask](sd_bus_message* m) { return appendBool(m, "ask", ask); },
        [done = std::move(done)](PortalStatus status, const dbus::BusDictionary&, const std::string&) {
            if (done) done(status);
        });
    ::close(fd);  // the message holds its own copy
}

// Reads one setting with a plain method call; the reply carries the value, so there is no Request
// object or Response signal. done with an empty value means the portal does not know the setting,
// so callers must check the value as well as the status.
void DesktopPortal::readSetting(const std::string& nameSpace, const std::string& key,
                                std::function<void(PortalStatus, const BusValue&)> done) {
    if (!connect()) {
        RunLoop::main().post([done = std::move(done)] { done(PortalStatus::unavailable, BusValue{}); });
        return;
    }
    // The slot exists only once the call has returned, so its holder is put in the list first; its
    // address lets the handler find the entry later.
    auto holder = std::make_shared<dbus::SlotPtr>();
    reads_.push_back(holder);
    std::weak_ptr<DesktopPortal> weak = weak_from_this();
    *holder = bus_->call(
        service, objectPath, settingsInterface, "Read",
        [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", nameSpace.c_str(), key.c_str()); },
        [weak, slot = holder.get(), done](sd_bus_message* reply) {
            // The slot goes once its handler has returned; the handler lives in the slot, so it
            // only names it.
            RunLoop::main().post([weak, slot] {
                if (auto self = weak.lock())
                    self->reads_.remove_if([slot](const std::shared_ptr<dbus::SlotPtr>& r) { return r.get() == slot; });
            });
            BusValue value;
            if (sd_bus_message_is_method_error(reply, nullptr)) {
                const sd_bus_error* e = sd_bus_message_get_error(reply);
                // An unknown setting is an ordinary answer and not a failure, hence done with the
                // value left empty.
                if (e && e->name && sd_bus_error_has_name(e, "org.freedesktop.portal.Error.NotFound")) done(PortalStatus::done, value);
                else done(isMissingService(e) ? PortalStatus::unavailable : PortalStatus::failed, value);
                return;
            }
            done(readUnwrapped(reply, value) < 0 ? PortalStatus::failed : PortalStatus::done, value);
        },
        2);
    // No slot means no reply will come. The holder is still the last entry, so pop_back removes
    // the right one, and the handler took a copy of done, which leaves this one free to move.
    if (!*holder) {
        reads_.pop_back();
        RunLoop::main().post([done = std::move(done)] { done(PortalStatus::unavailable, BusValue{}); });
    }
}

// Calls changed for each new value of one setting. The returned slot is the subscription and is
// not stored here, so the caller must keep it. Null means that a name holds a quote or backslash,
// as in "it's", or that there is no connection. The match sits on the connection open at this
// moment.
dbus::SlotPtr DesktopPortal::followSetting(const std::string& nameSpace, const std::string& key,
                                           std::function<void(const BusValue&)> changed) {
    if (!quotable(nameSpace) || !quotable(key) || !connect()) return nullptr;
    // arg0 and arg1 let the bus filter by namespace and key, so changes to other settings do not
    // reach the handler.
    const std::string rule = std::string("type='signal',interface='") + settingsInterface + "',member='SettingChanged',path='" +
                             objectPath + "',arg0='" + nameSpace + "',arg1='" + key + "'";
    std::weak_ptr<DesktopPortal> weak = weak_from_this();
    return bus_->match(rule, [weak, changed = std::move(changed)](sd_bus_message* m) {
        auto self = weak.lock();
        // Only the portal itself speaks for the desktop.
        if (!self || !self->owner_ || !self->owner_->isFromOwner(m)) return;
        const char *ns = nullptr, *k = nullptr;
        BusValue value;
        // Both names were already matched by the rule; they are read only to move on to the value
        // behind them. A message that cannot be read is dropped and changed is not called.
        if (sd_bus_message_read(m, "ss", &ns, &k) < 0 || readUnwrapped(m, value) < 0) return;
        if (changed) changed(value);
    });
}

}  // namespace platform::portal
