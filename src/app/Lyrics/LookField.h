#pragma once
// A handle on one field of the lyrics look: a control reads the field's own observable value
// (so it redraws only when that field changes) and writes through set(), which touches the
// look store, and so the disk, only when the store holds another value. The field follows
// changes made elsewhere after the main-loop turn in which they happened. Main thread.
#include <functional>
#include <memory>
#include <optional>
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
inline LookKey<LyricsGlyphs> glyphs() { return LookKey<LyricsGlyphs>::of(&LyricsStyleSettings::glyphs, &LyricsStyleSettings::setGlyphs); }
inline LookKey<LyricsFont> font() { return LookKey<LyricsFont>::of(&LyricsStyleSettings::font, &LyricsStyleSettings::setFont); }
// The doubles pass through the look's setters, which clamp what they store.
inline LookKey<double> lens() { return LookKey<double>::of(&LyricsStyleSettings::lens, &LyricsStyleSettings::setLens); }
inline LookKey<double> scatter() { return LookKey<double>::of(&LyricsStyleSettings::scatter, &LyricsStyleSettings::setScatter); }
inline LookKey<double> lean() { return LookKey<double>::of(&LyricsStyleSettings::lean, &LyricsStyleSettings::setLean); }
inline LookKey<double> textScale() {
    return LookKey<double>::of(&LyricsStyleSettings::textScale, &LyricsStyleSettings::setTextScale);
}
inline LookKey<bool> coverInWords() {
    return LookKey<bool>::of(&LyricsStyleSettings::coverInWords, &LyricsStyleSettings::setCoverInWords);
}
inline LookKey<bool> sliceTear() { return LookKey<bool>::of(&LyricsStyleSettings::sliceTear, &LyricsStyleSettings::setSliceTear); }
inline LookKey<bool> plate() { return LookKey<bool>::of(&LyricsStyleSettings::plate, &LyricsStyleSettings::setPlate); }
inline LookKey<bool> coverColours() {
    return LookKey<bool>::of(&LyricsStyleSettings::coverColours, &LyricsStyleSettings::setCoverColours);
}
inline LookKey<LyricsColourChoice> customColours() {
    return {[](const LyricsStyleSettings& s) { return s.customColours(); },
            [](LyricsStyleSettings& s, LyricsColourChoice v) { s.setCustomColours(std::move(v)); }};
}
// One colour of the picked three, through the choice it sits in.
inline LookKey<std::optional<PaletteColor>> customColour(std::optional<PaletteColor> LyricsColourChoice::*member) {
    return {[member](const LyricsStyleSettings& s) { return s.customColours().*member; },
            [member](LyricsStyleSettings& s, std::optional<PaletteColor> v) {
                LyricsColourChoice c = s.customColours();
                c.*member = std::move(v);
                s.setCustomColours(std::move(c));
            }};
}
}  // namespace LookKeys

template <class T>
class LookField : public std::enable_shared_from_this<LookField<T>> {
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
        key_.put(next, v);
        // A value the look clamps to what the store already holds changes nothing there, so no
        // follow would come: catch up on the next turn as a follow would.
        if (next == store_.untrackedSettings()) {
            std::weak_ptr<LookField> weak = this->weak_from_this();
            platform::RunLoop::main().post([weak] {
                if (auto field = weak.lock()) field->value_.set(field->key_.get(field->store_.untrackedSettings()));
            });
            return;
        }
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
