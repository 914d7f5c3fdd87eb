#pragma once
// Values passed down a view subtree: colour scheme, reduce motion, enabled, the text
// look, and any value a caller defines with an EnvironmentKey.

#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Shape.h"
#include "platform/ui/Types.h"

namespace platform::ui {

// A caller-defined environment value. Declare one `static const EnvironmentKey<T> k{default}`
// per value; keys are compared by address.
template <typename T>
struct EnvironmentKey {
    T defaultValue;
};

namespace detail {
// While a view builds, the keys it reads (so a kept build is redone only when one of them changed).
inline thread_local std::vector<const void*>* environmentReads = nullptr;
}  // namespace detail

struct Environment {
    ColorScheme colorScheme = ColorScheme::light;
    bool reduceMotion = false;
    bool isEnabled = true;
    double displayScale = 1;

    // Text and symbol look.
    Font font = Font::system(13);
    std::optional<ShapeStyle> foregroundStyle;  // absent: the primary colour of the scheme
    int lineLimit = 0;                     // 0: no limit
    TruncationMode truncation = TruncationMode::tail;
    TextAlignment multilineTextAlignment = TextAlignment::leading;
    double minimumScaleFactor = 1;
    double lineSpacing = 0;
    double tracking = 0;

    Color primary() const { return colorScheme == ColorScheme::dark ? Color::white() : Color::black(); }
    // The colour of the foreground style (the primary colour when it is a gradient).
    Color foreground() const {
        if (foregroundStyle && !foregroundStyle->isForeground())
            if (auto c = foregroundStyle->color(colorScheme)) return *c;
        return primary();
    }
    // What text, symbols and foreground-filled shapes in `bounds` are painted with.
    Paint foregroundPaint(const Rect& bounds) const {
        if (foregroundStyle && !foregroundStyle->isForeground())
            return foregroundStyle->resolve(bounds, primary(), colorScheme);
        return primary();
    }
    TextOptions textOptions() const {
        TextOptions o;
        o.font = font;
        o.lineLimit = lineLimit;
        o.truncation = truncation;
        o.minimumScaleFactor = minimumScaleFactor;
        o.alignment = multilineTextAlignment;
        o.lineSpacing = lineSpacing;
        o.tracking = tracking;
        return o;
    }

    template <typename T>
    const T& get(const EnvironmentKey<T>& key) const {
        if (detail::environmentReads) detail::environmentReads->push_back(&key);
        auto it = custom_.find(&key);
        if (it == custom_.end()) return key.defaultValue;
        return *static_cast<const T*>(it->second.value.get());
    }
    template <typename T>
    void set(const EnvironmentKey<T>& key, T value) {
        custom_[&key] = {std::make_shared<T>(std::move(value)), equality<T>()};
    }
    // Sets a value made once, so every layout sees the same one (`stored` then tells whether a
    // setting is the one seen before).
    template <typename T>
    void share(const EnvironmentKey<T>& key, std::shared_ptr<const T> value) {
        custom_[&key] = {std::move(value), equality<T>()};
    }
    // The value `get` reads, as stored (null: the key's default).
    template <typename T>
    std::shared_ptr<const void> stored(const EnvironmentKey<T>& key) const {
        auto it = custom_.find(&key);
        return it == custom_.end() ? nullptr : it->second.value;
    }
    // Whether the key at `key` reads the same here as in `other`: the same stored value, or equal
    // ones where its type compares (values set again in every layout are mostly new copies).
    bool sameValue(const void* key, const Environment& other) const {
        auto a = custom_.find(key), b = other.custom_.find(key);
        const bool hasA = a != custom_.end(), hasB = b != other.custom_.end();
        if (!hasA || !hasB) return hasA == hasB;
        if (a->second.value == b->second.value) return true;
        // One key holds one type: either side's comparison fits both.
        return a->second.equal && a->second.equal(a->second.value.get(), b->second.value.get());
    }

private:
    using Equal = bool (*)(const void*, const void*);
    struct Stored {
        std::shared_ptr<const void> value;
        Equal equal = nullptr;  // absent: a type without ==, the same stored value only
    };
    template <typename T>
    static Equal equality() {
        if constexpr (std::equality_comparable<T>)
            return [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); };
        else
            return nullptr;
    }
    std::map<const void*, Stored> custom_;
};

}  // namespace platform::ui
