/*
 * Turns two global hot keys into nudges of the current track's lyrics. Holders are counted: the
 * first acquire registers the keys and the last release takes them down. A press goes through the
 * handler, which asks the latest holder's function for the track and passes it to the nudge store.
 * Each acquire needs its own release.
 */
#include "app/Lyrics/LyricsNudgeHotKeys.h"

#include "platform/runtime/SequenceChecker.h"
#include "platform/windows/Event.h"
#include "platform/windows/KeyCodes.h"

namespace tolvin {

LyricsNudgeHotKeys& LyricsNudgeHotKeys::shared() {
    VANTOR_CHECK_MAIN_THREAD();
    static LyricsNudgeHotKeys keys([] { return platform::WindowServer::sharedPointer(); }, nullptr);
    return keys;
}

LyricsNudgeHotKeys::LyricsNudgeHotKeys(ServerProvider server, LyricsNudgeStore* store)
    : serverProvider_(std::move(server)), store_(store) {}

LyricsNudgeHotKeys::~LyricsNudgeHotKeys() { unregisterKeys(); }

void LyricsNudgeHotKeys::acquire(TrackID trackID) {
    VANTOR_CHECK_MAIN_THREAD();
    // An empty function is replaced by one that names no track, so handle can call it without a
    // check.
    trackID_ = trackID ? std::move(trackID) : [] { return std::optional<std::string>(); };
    if (users_++ == 0) registerKeys();
}

void LyricsNudgeHotKeys::release() {
    VANTOR_CHECK_MAIN_THREAD();
    // Keeps the count from going below zero, which would make a later acquire miss the
    // registration.
    if (users_ == 0) return;
    if (--users_ == 0) unregisterKeys();
}

void LyricsNudgeHotKeys::registerKeys() {
    // Asked afresh at each registration and kept, so the keys are later removed from the same
    // server that took them.
    server_ = serverProvider_ ? serverProvider_() : nullptr;
    if (!server_) return;
    handler_ = server_->addHotKeyHandler([this](const platform::HotKeyID& id) { return handle(id); });
    struct Key {
        std::uint32_t id;
        std::uint16_t code;
    };
    for (const Key& key : {Key{laterID, platform::KeyCode::leftArrow}, Key{soonerID, platform::KeyCode::rightArrow}}) {
        // A combination another program holds is skipped; the other key still registers.
        auto ref = server_->registerHotKey({signature, key.id}, key.code, platform::ModifierFlags::option);
        if (ref) refs_.push_back(*ref.value);
    }
}

void LyricsNudgeHotKeys::unregisterKeys() {
    if (server_)
        for (const auto& ref : refs_) server_->unregisterHotKey(ref);
    refs_.clear();
    handler_.cancel();
    server_.reset();
}

bool LyricsNudgeHotKeys::handle(const platform::HotKeyID& id) {
    if (id.signature != signature) return false;  // someone else's key
    const int steps = id.id == laterID ? -1 : 1;
    LyricsNudgeStore& store = store_ ? *store_ : LyricsNudgeStore::shared();
    // Without a track the store changes nothing, but the press still counts as handled.
    store.nudge(trackID_(), steps);
    return true;
}

}  // namespace tolvin
