#pragma once
// A handle on one field of the lyrics look: a control reads the field's own observable value
// (so it redraws only when that field changes) and writes through set(), which touches the
// look store, and so the disk, only when the store holds another value. The field follows
// changes made elsewhere after the main-loop turn in which they happened. Main thread.
#include <functional>
#include <memory>
#include <utility>

#include "app/Lyrics/LyricsLookStore.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin {

// Which field of the look a handle edits: how to read it and how to write it.
template <class T>
struct LookKey {
    std::function<T(const LyricsStyleSettings&)> get;
    std::function<void(LyricsStyleSettings&, T)> put;

    template <class Getter, class Setter>
    static LookKey of(Getter getter, Setter setter) {
        return {[getter](const LyricsStyleSettings& s) { return T((s.*getter)()); },
                [setter](LyricsStyleSettings& s, T v) { (s.*setter)(std::move(v)); }};
    }
};

namespace LookKeys {
inline LookKey<LyricsStyle> style() { return LookKey<LyricsStyle>::of(&LyricsStyleSettings::style, &LyricsStyleSettings::setStyle); }
inline LookKey<LyricsBackdrop> backdrop() {
    return LookKey<LyricsBackdrop>::of(&LyricsStyleSettings::backdrop, &LyricsStyleSettings::setBackdrop);
}
}  // namespace LookKeys

template <class T>
class LookField {
public:
    // Reads the store's current value without observing it; the first follow runs on a later
    // turn and holds the field weakly. The store must outlive the field.
    static std::shared_ptr<LookField> make(LookKey<T> key, LyricsLookStore& store = LyricsLookStore::shared()) {
        std::shared_ptr<LookField> field(new LookField(std::move(key), store));
        std::weak_ptr<LookField> weak = field;
        platform::RunLoop::main().post([weak] { follow(weak); });
        return field;
    }

    // Observed read of this field alone.
    const T& value() const { return value_.get(); }
    platform::Observable<T>& observable() { return value_; }

    // The field shows the value at once; the store is written (and saves) only when it holds
    // another value.
    void set(T v) {
        value_.set(v);
        if (key_.get(store_.untrackedSettings()) == v) return;
        LyricsStyleSettings next = store_.untrackedSettings();
        key_.put(next, std::move(v));
        store_.setSettings(std::move(next));
    }

private:
    LookField(LookKey<T> key, LyricsLookStore& store)
        : key_(std::move(key)), store_(store), value_(key_.get(store.untrackedSettings())) {}

    static void follow(const std::weak_ptr<LookField>& weak) {
        auto field = weak.lock();
        if (!field) return;
        // The store notifies for any field; only a change of this one reaches our observers.
        T next = platform::withObservationTracking([&] { return field->key_.get(field->store_.settings()); },
                                                   [weak] { platform::RunLoop::main().post([weak] { follow(weak); }); });
        field->value_.set(std::move(next));
    }

    LookKey<T> key_;
    LyricsLookStore& store_;
    platform::Observable<T> value_;
};

}  // namespace tolvin
