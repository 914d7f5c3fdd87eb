/*
 * Exchanges clipboard, primary-selection and drag content with other X programs. The pasteboard
 * objects hold no selection content themselves: they forward to the server, where a write fills
 * one record per selection and then claims the selection for the utility window. While that claim
 * holds, reads are answered from the record and serveSelection hands its content to other
 * programs. Otherwise a read goes to the foreign owner through requestSelection, which waits for
 * the answer, and mostly on to convertSelection, which fetches the bytes. selectionOwnerChanged
 * drops the claim when the selection moves elsewhere, so the owned flag decides which path a read
 * takes.
 */
#include "platform/windows/X11WindowServerImpl.h"

#include <poll.h>

#include <cstdio>

namespace platform {

// --- Selections --------------------------------------------------------------------------------

namespace {
// Callers may keep one of these longer than the server lives, so each call tests the token before
// it touches the raw pointer. Once the token has expired, reads give 0, empty or null, plain
// writes do nothing and writeData returns false.
class X11Pasteboard final : public Pasteboard {
public:
    X11Pasteboard(X11WindowServer* server, std::weak_ptr<bool> alive, bool clipboard)
        : server_(server), alive_(std::move(alive)), clipboard_(clipboard) {}
    std::int64_t changeCount() const override { return ok() ? server_->selectionChangeCount(clipboard_) : 0; }
    std::vector<std::string> filePaths() const override {
        // Our own paths take this route too: readSelection turns them into a URI list, which is
        // parsed back here just like another program's.
        return ok() ? checkedDroppedPaths(server_->readSelection(clipboard_, "text/uri-list")) : std::vector<std::string>{};
    }
    std::string string() const override { return ok() ? server_->readSelection(clipboard_, "UTF8_STRING") : ""; }
    ImageRef image() const override { return ok() ? server_->readSelectionImage(clipboard_) : nullptr; }
    void writeImage(ImageRef image) override {
        if (ok()) server_->writeSelectionImage(clipboard_, std::move(image));
    }
    void clearContents() override {
        // Empty text with no paths makes writeSelection give the selection up instead of claiming
        // it.
        if (ok()) server_->writeSelection(clipboard_, "", {});
    }
    bool writeData(const std::vector<PasteboardData>& item) override {
        return ok() && server_->writeSelectionData(clipboard_, item);
    }
    std::vector<std::string> types() const override { return ok() ? server_->selectionTypes(clipboard_) : std::vector<std::string>{}; }
    std::string data(const std::string& type) const override { return ok() ? server_->readSelectionData(clipboard_, type) : ""; }
    void writeFilePaths(const std::vector<std::string>& paths) override {
        if (ok()) server_->writeSelection(clipboard_, "", paths);
    }
    void writeString(const std::string& text) override {
        if (ok()) server_->writeSelection(clipboard_, text, {});
    }

private:
    bool ok() const { return !alive_.expired(); }
    X11WindowServer* server_;
    std::weak_ptr<bool> alive_;
    // True selects the clipboard record, false the primary one.
    bool clipboard_;
};
}  // namespace

namespace {
// The drag pasteboard: what our own drags carry and what a drop brought, kept in memory; whether
// another program's drag under way offers files is asked of its source.
class X11DragPasteboard final : public Pasteboard {
public:
    X11DragPasteboard(X11WindowServer* server, std::weak_ptr<bool> alive, std::shared_ptr<Pasteboard> memory)
        : server_(server), alive_(std::move(alive)), memory_(std::move(memory)) {}
    std::int64_t changeCount() const override { return memory_->changeCount(); }
    std::vector<std::string> filePaths() const override { return memory_->filePaths(); }
    bool holdsFiles() const override {
        // The memory is looked at first, so the source is asked only when no path is held here.
        // This is the one method that uses the server, hence the one that needs the token.
        return !memory_->filePaths().empty() || (!alive_.expired() && server_->dragSourceOffersFiles());
    }
    std::string string() const override { return memory_->string(); }
    ImageRef image() const override { return memory_->image(); }
    void clearContents() override { memory_->clearContents(); }
    void writeFilePaths(const std::vector<std::string>& paths) override { memory_->writeFilePaths(paths); }
    void writeString(const std::string& text) override { memory_->writeString(text); }
    void writeImage(ImageRef image) override { memory_->writeImage(std::move(image)); }
    bool writeData(const std::vector<PasteboardData>& item) override { return memory_->writeData(item); }
    std::vector<std::string> types() const override { return memory_->types(); }
    std::string data(const std::string& type) const override { return memory_->data(type); }

private:
    X11WindowServer* server_;
    std::weak_ptr<bool> alive_;
    std::shared_ptr<Pasteboard> memory_;
};
}  // namespace

namespace {
// Whether a list of atoms in a property names `wanted`; `remove` deletes the property as it reads.
bool propertyListsAtom(Display* dpy, ::Window w, Atom property, Atom wanted, bool remove) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // The length counts 4-byte units, so at most 256 atoms are read. Xlib hands format 32 data
    // back as an array of longs, the size of an Atom, which is why the cast below also fits where
    // a long has 8 bytes.
    if (XGetWindowProperty(dpy, w, property, 0, 256, remove ? True : False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count && !found; ++i) found = reinterpret_cast<Atom*>(data)[i] == wanted;
    // A reply of another format fails the test above but still has its buffer to free.
    if (data) XFree(data);
    return found;
}
}  // namespace

// Runs from the cheapest answer to the dearest: state already at hand, then the remembered answer,
// then the source's window property, and last a request that may wait about a second.
bool X11WindowServer::dragSourceOffersFiles() {
    if (impl_->lost) return false;
    if (impl_->dnd && impl_->dnd->files) return true;
    Display* dpy = impl_->dpy;
    const ::Window source = XGetSelectionOwner(dpy, impl_->atoms.xdndSelection);
    // For our own drag the question would go to ourselves. requestSelection does not serve
    // requests while it waits, so it would only run into its time limit.
    if (!source || source == impl_->utility || impl_->byXid.count(source)) return false;
    // Asked once per drag: the answer cannot change while the same source holds the selection.
    const auto changes = WindowServer::pasteboard(PasteboardName::drag)->changeCount();
    // The change count stands for the drag: selectionOwnerChanged clears the drag pasteboard when
    // a foreign owner appears, and the remembered answer relies on that clearing to move the
    // count.
    if (impl_->dragTypesKnown && impl_->dragTypesKnown->first == changes) return impl_->dragTypesKnown->second;
    const Atom uriList = impl_->atoms.textUriList;
    // The source lists its types on its window (XdndTypeList) when it offers more than three;
    // otherwise its selection answers TARGETS.
    bool files = propertyListsAtom(dpy, source, impl_->atoms.xdndTypeList, uriList, false);
    if (!files) {
        const Atom property = requestSelection(impl_->atoms.xdndSelection, impl_->atoms.targets, CurrentTime);
        // This property lies on our utility window and is deleted once read; the type list above
        // belongs to the source, so it is left in place.
        files = property && propertyListsAtom(dpy, impl_->utility, property, uriList, true);
    }
    // A source that did not answer is remembered as offering no files, so its silence is waited
    // out once and not at every question.
    impl_->dragTypesKnown = std::make_pair(changes, files);
    return files;
}

std::shared_ptr<Pasteboard> X11WindowServer::pasteboard(PasteboardName name) {
    // The base class supplies the in-memory store. The call must stay qualified: a plain
    // pasteboard(name) would come back here without end.
    if (name == PasteboardName::drag)
        return std::make_shared<X11DragPasteboard>(this, aliveToken(), WindowServer::pasteboard(name));
    // A name other than drag and general gets the primary selection.
    bool clipboard = name == PasteboardName::general;
    return std::make_shared<X11Pasteboard>(this, aliveToken(), clipboard);
}

std::string X11WindowServer::portalParent(const Window& window) const {
    const auto found = impl_->wins.find(window.windowNumber());
    if (found == impl_->wins.end() || !found->second.xid) return "";
    char text[32];
    // The window id is written in hex without a prefix: 0x3a00007 gives "x11:3a00007". A window
    // without an X id gives an empty string above.
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(found->second.xid));
    return text;
}

// Counts our own writes and the takeovers seen by selectionOwnerChanged; reading it asks the X
// server nothing.
std::int64_t X11WindowServer::selectionChangeCount(bool clipboard) const {
    return (clipboard ? impl_->clipboard : impl_->primary).changes;
}

// Replaces the whole record, so text or paths never stand beside an image or typed data from an
// earlier write. The record and the count change even when the connection is lost; only the claim
// is left out.
void X11WindowServer::writeSelection(bool clipboard, const std::string& text, const std::vector<std::string>& paths) {
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    // The cut counts bytes and may split a character, so the repair has to come after it.
    sel.text = sanitizeUTF8(text.substr(0, kPasteboardMaxBytes));
    sel.paths = paths;
    sel.png.clear();
    sel.typed.clear();
    ++sel.changes;
    if (impl_->lost) return;
    bool empty = sel.text.empty() && sel.paths.empty();
    // Owner 0 leaves the selection without an owner, so other programs find nothing to paste.
    XSetSelectionOwner(impl_->dpy, sel.atom, empty ? 0 : impl_->utility, CurrentTime);
    // XSetSelectionOwner reports no result, so the owner is read back. Reads and serveSelection
    // trust this flag, and it must not be set on a claim that failed.
    sel.owned = !empty && XGetSelectionOwner(impl_->dpy, sel.atom) == impl_->utility;
    XFlush(impl_->dpy);
}

void X11WindowServer::writeSelectionImage(bool clipboard, ImageRef image) {
    std::string png;
    if (image) {
        auto bytes = encodePNG(*image);
        if (bytes.size() <= kPasteboardMaxBytes) png.assign(bytes.begin(), bytes.end());
    }
    // A null image, an empty encoding and a PNG above the limit all end here: the old content is
    // cleared, not kept.
    if (png.empty()) return writeSelection(clipboard, "", {});
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    sel.text.clear();
    sel.paths.clear();
    sel.typed.clear();
    sel.png = std::move(png);
    ++sel.changes;
    if (impl_->lost) return;
    XSetSelectionOwner(impl_->dpy, sel.atom, impl_->utility, CurrentTime);
    sel.owned = XGetSelectionOwner(impl_->dpy, sel.atom) == impl_->utility;
    XFlush(impl_->dpy);
}

// Stores one item in several types, each under its own atom. An empty or oversized item clears the
// selection and returns false; otherwise the result tells whether the claim took hold.
bool X11WindowServer::writeSelectionData(bool clipboard, const std::vector<PasteboardData>& item) {
    const std::size_t total = pasteboardItemBytes(item);
    if (total == 0 || total > kPasteboardMaxItemBytes) {
        writeSelection(clipboard, "", {});
        return false;
    }
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    sel.text.clear();
    sel.paths.clear();
    sel.png.clear();
    sel.typed.clear();
    // Turning a type name into an atom needs the connection, so without one nothing is stored,
    // though the count still moves.
    if (!impl_->lost)
        for (const auto& d : item) sel.typed.emplace_back(impl_->atoms.named(impl_->dpy, d.type), d.bytes);
    ++sel.changes;
    if (impl_->lost) return false;
    XSetSelectionOwner(impl_->dpy, sel.atom, impl_->utility, CurrentTime);
    sel.owned = XGetSelectionOwner(impl_->dpy, sel.atom) == impl_->utility;
    XFlush(impl_->dpy);
    return sel.owned;
}

std::vector<std::string> X11WindowServer::selectionTypes(bool clipboard) {
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    std::vector<Atom> atoms;
    // Our own types come from the record. Asking through requestSelection would wait for an answer
    // that we ourselves would have to give.
    if (sel.owned) {
        for (const auto& [atom, bytes] : sel.typed) atoms.push_back(atom);
        if (!sel.paths.empty()) atoms.push_back(impl_->atoms.textUriList);
        if (!sel.text.empty()) atoms.push_back(impl_->atoms.utf8String);
        if (!sel.png.empty()) atoms.push_back(impl_->atoms.imagePng);
    } else if (!impl_->lost) {
        Display* dpy = impl_->dpy;
        if (const Atom property = requestSelection(sel.atom, impl_->atoms.targets, CurrentTime)) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // Reading with True also deletes the property, provided the list fitted into the 256
            // units.
            if (XGetWindowProperty(dpy, impl_->utility, property, 0, 256, True, XA_ATOM, &type, &format, &count, &after,
                                   &data) == Success &&
                data && format == 32)
                for (unsigned long i = 0; i < count; ++i) atoms.push_back(reinterpret_cast<Atom*>(data)[i]);
            if (data) XFree(data);
        }
    }
    std::vector<std::string> out;
    for (Atom atom : atoms) {
        // Each name is a round trip to the X server, and the connection may go during any of them;
        // the names gathered so far are still returned.
        if (impl_->lost) break;
        if (char* name = XGetAtomName(impl_->dpy, atom)) {
            out.push_back(sanitizeUTF8(name));
            XFree(name);
        }
    }
    return out;
}

std::string X11WindowServer::readSelectionData(bool clipboard, const std::string& type) {
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    if (impl_->lost) return "";
    const Atom wanted = impl_->atoms.named(impl_->dpy, type);
    if (sel.owned) {
        for (const auto& [atom, bytes] : sel.typed)
            if (atom == wanted) return bytes;
        return "";
    }
    // The last argument asks for all or nothing: bytes of an arbitrary type are of no use when
    // cut, while text may be shortened.
    return convertSelection(sel.atom, wanted, CurrentTime, true);
}

ImageRef X11WindowServer::readSelectionImage(bool clipboard) {
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    // Our own image is decoded again from the stored PNG, as the record keeps no decoded picture.
    if (sel.owned) return sel.png.empty() ? nullptr : decodePastedImage(sel.png);
    return decodePastedImage(convertSelection(sel.atom, impl_->atoms.imagePng, CurrentTime, true));
}

void X11WindowServer::selectionOwnerChanged(XEvent& event) {
    const auto& ev = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (ev.selection == impl_->atoms.compositorSelection) {
        bool now = ev.owner != 0;
        // When one compositor hands over to another, there is an owner before and after, so
        // nothing is redrawn.
        if (now == impl_->compositor) return;
        impl_->compositor = now;
        for (auto& [n, win] : impl_->wins)
            if (auto w = window(n)) w->outline() ? backendOutline(*w) : present(*w, true);
        setHasCompositor(now);
        return;
    }
    if (ev.selection == impl_->atoms.xdndSelection) {
        // Another program started a drag anywhere on the screen: the drag pasteboard changes.
        if (ev.owner != 0 && ev.owner != impl_->utility && !impl_->byXid.count(ev.owner))
            WindowServer::pasteboard(PasteboardName::drag)->clearContents();
        return;
    }
    auto& sel = ev.selection == impl_->clipboard.atom ? impl_->clipboard : impl_->primary;
    if (ev.owner == impl_->utility) return;  // our own write, counted already
    // The notice of an earlier change (our own clearing) that comes after we took it again.
    if (sel.owned && !impl_->lost && XGetSelectionOwner(impl_->dpy, sel.atom) == impl_->utility) return;
    // Somebody else holds the selection now, or nobody does. The old content may stay in the
    // record, since readers and serveSelection check this flag first. With the count at 5, our
    // write makes it 6 and its own notice adds nothing; another program's copy then makes it 7.
    sel.owned = false;
    ++sel.changes;
}

// Reads another program's selection as `target`, waiting a bounded time for its answer. Text is
// cut at the pasteboard's limit and repaired to UTF-8; transfers in pieces (INCR) are refused.
std::string X11WindowServer::readSelection(bool clipboard, const char* target) {
    auto& sel = clipboard ? impl_->clipboard : impl_->primary;
    const Atom wanted = impl_->atoms.named(impl_->dpy, target);
    // While we own the selection, a target other than the URI list gets the plain text.
    if (sel.owned) return wanted == impl_->atoms.textUriList ? makeUriList(sel.paths) : sel.text;
    return convertSelection(sel.atom, wanted, CurrentTime);
}

// Asks the owner of `selection` for `target` into our utility window's property and waits a
// bounded time for its answer; the property's atom, or 0 when there is no answer.
unsigned long X11WindowServer::requestSelection(unsigned long selection, unsigned long target, unsigned long time) {
    Display* dpy = impl_->dpy;
    // Without an owner no answer would come, so the wait is skipped.
    if (impl_->lost || !XGetSelectionOwner(dpy, selection)) return 0;
    Atom property = impl_->atoms.vantorSelection;
    // Removes what an earlier transfer may have left, so that old data is not read as the new
    // answer.
    XDeleteProperty(dpy, impl_->utility, property);
    XConvertSelection(dpy, selection, target, property, impl_->utility, time);
    XFlush(dpy);
    XEvent ev;
    bool answered = false;
    // Each turn counts as 10 ms, so there are at most 100 turns, about a second. A turn ends early
    // when data arrives, so on a busy connection the wait can be shorter.
    for (int waited = 0; waited < 1000 && !impl_->lost; waited += 10) {
        if (XCheckTypedWindowEvent(dpy, impl_->utility, SelectionNotify, &ev)) {
            // An answer for a different selection, such as a late one from a request given up
            // earlier, is dropped and costs one turn.
            answered = ev.xselection.selection == selection;
            if (answered) break;
            continue;
        }
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&p, 1, 10);
        // Moves what has arrived from the socket into Xlib's queue without blocking. Events of
        // other kinds stay queued for the main loop.
        XEventsQueued(dpy, QueuedAfterReading);
    }
    // An owner that refuses answers with property 0, so a refusal and a timeout look the same to
    // callers.
    return answered ? ev.xselection.property : 0;
}

// Fetches the answer and turns text into UTF-8. With `whole` set the bytes come back untouched,
// and an answer longer than the limit gives an empty string instead of a shortened one.
std::string X11WindowServer::convertSelection(unsigned long selection, unsigned long target, unsigned long time, bool whole) {
    Display* dpy = impl_->dpy;
    const Atom property = requestSelection(selection, target, time);
    if (!property) return "";
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // The length is in 4-byte units, hence the division. Any type is accepted here because the
    // owner chooses it, and the branches below go by what it chose.
    if (XGetWindowProperty(dpy, impl_->utility, property, 0, long(kPasteboardMaxBytes / 4), True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8 && type != impl_->atoms.incr && !(whole && after > 0)) {
        std::string_view raw(reinterpret_cast<const char*>(data), count);
        if (whole) {
            out.assign(raw);  // bytes, not text
        } else if (type == XA_STRING) {
            // A Latin-1 byte is its own code point: 0xE9 becomes the two bytes C3 A9.
            for (unsigned char c : raw) appendUTF8(out, c);  // Latin-1
        } else {
            out = sanitizeUTF8(raw);
        }
    } else if (type == impl_->atoms.incr || (whole && after > 0)) {
        x11Log().notice("a selection too large to take at once was refused");
    }
    if (data) XFree(data);
    // The read deletes the property only when it reached the end, so one that was cut or refused
    // is removed here.
    XDeleteProperty(dpy, impl_->utility, property);
    return out;
}

// Answers another program that wants our content. Whatever happens, one reply goes out, as the
// requestor is waiting for it; its property stays 0, meaning refused, until data has been stored
// on the requestor's window.
void X11WindowServer::serveSelection(XEvent& event) {
    const XSelectionRequestEvent& req = event.xselectionrequest;
    Display* dpy = impl_->dpy;
    auto& sel = req.selection == impl_->clipboard.atom ? impl_->clipboard
                : req.selection == impl_->xdnd.atom    ? impl_->xdnd
                                                       : impl_->primary;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = 0;
    Atom property = req.property ? req.property : req.target;  // obsolete clients name no property
    const Atom utf8 = impl_->atoms.utf8String, targets = impl_->atoms.targets, uriList = impl_->atoms.textUriList;
    const Atom textPlain = impl_->atoms.textPlainUtf8, text = impl_->atoms.text;
    const Atom png = impl_->atoms.imagePng;
    // Big requests let one property carry an image; nothing is sent in pieces (INCR).
    const long maxRequest = XExtendedMaxRequestSize(dpy) ? XExtendedMaxRequestSize(dpy) : XMaxRequestSize(dpy);
    // Request sizes count 4-byte units, and 256 bytes are kept free for the request's own header.
    // A maximum of 65535 units gives 262140 - 256 = 261884 bytes.
    const long maxBytes = maxRequest * 4 - 256;
    if (sel.owned && req.owner == impl_->utility) {
        std::string data;
        Atom type = 0;
        // TARGETS is answered with what the record holds at this moment; kinds that are empty are
        // not offered.
        if (req.target == targets) {
            std::vector<Atom> list{targets};
            if (!sel.text.empty()) list.insert(list.end(), {utf8, XA_STRING, text, textPlain});
            if (!sel.paths.empty()) list.push_back(uriList);
            if (!sel.png.empty()) list.push_back(png);
            for (const auto& [atom, bytes] : sel.typed) list.push_back(atom);
            XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
            reply.property = property;
        } else if (!sel.text.empty() && (req.target == utf8 || req.target == text || req.target == textPlain)) {
            data = sel.text;
            // TEXT leaves the encoding to the owner, so the reply names UTF8_STRING as the type it
            // really carries.
            type = req.target == textPlain ? textPlain : utf8;
        } else if (!sel.text.empty() && req.target == XA_STRING) {
            // Latin-1: characters beyond it become '?'.
            for (std::size_t i = 0; i < sel.text.size();) {
                auto c = static_cast<unsigned char>(sel.text[i]);
                std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                // Two-byte characters are decoded to see whether they fit. C3 A9 gives (3 << 6) |
                // 0x29 = 0xE9 and is kept as one byte; C4 81 gives 0x101 and becomes '?'. Longer
                // ones, such as the three bytes E2 82 AC, become a single '?' because the step
                // skips the whole character.
                std::uint32_t cp = n == 2 && i + 1 < sel.text.size() ? ((c & 0x1F) << 6) | (sel.text[i + 1] & 0x3F) : c;
                data.push_back(n == 1 || (n == 2 && cp <= 0xFF) ? char(cp) : '?');
                i += n;
            }
            type = XA_STRING;
        } else if (!sel.paths.empty() && req.target == uriList) {
            data = makeUriList(sel.paths);
            type = uriList;
        } else if (!sel.png.empty() && req.target == png) {
            data = sel.png;
            type = png;
        } else {
            // Typed data comes last, and the first entry with the wanted atom is used.
            for (const auto& [atom, bytes] : sel.typed)
                if (req.target == atom) {
                    data = bytes;
                    type = atom;
                    break;
                }
        }
        // Type 0 means that no branch knew the target. That case and data too big for one request
        // both leave the reply as a refusal.
        if (type && long(data.size()) <= maxBytes) {
            XChangeProperty(dpy, req.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            reply.property = property;
        }
    }
    // With an empty event mask the X server delivers the event to the client that created the
    // requestor's window, whatever events it has selected.
    XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy);
}

}  // namespace platform
