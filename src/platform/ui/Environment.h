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
        const Stored* found = find(&key);
        if (!found) return key.defaultValue;
        return *static_cast<const T*>(found->value.get());
    }
    template <typename T>
    void set(const EnvironmentKey<T>& key, T value) {
        own()[&key] = {std::make_shared<T>(std::move(value)), equality<T>()};
    }
    // Sets a value made once, so every layout sees the same one (`stored` then tells whether a
    // setting is the one seen before).
    template <typename T>
    void share(const EnvironmentKey<T>& key, std::shared_ptr<const T> value) {
        own()[&key] = {std::move(value), equality<T>()};
    }
    // The value `get` reads, as stored (null: the key's default).
    template <typename T>
    std::shared_ptr<const void> stored(const EnvironmentKey<T>& key) const {
        const Stored* found = find(&key);
        return found ? found->value : nullptr;
    }
    // Whether the key at `key` reads the same here as in `other`: the same stored value, or equal
    // ones where its type compares (values set again in every layout are mostly new copies).
    bool sameValue(const void* key, const Environment& other) const {
        const Stored *a = find(key), *b = other.find(key);
        if (!a || !b) return !a == !b;
        if (a->value == b->value) return true;
        // One key holds one type: either side's comparison fits both.
        return a->equal && a->equal(a->value.get(), b->value.get());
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
    using Values = std::map<const void*, Stored>;
    const Stored* find(const void* key) const {
        if (!custom_) return nullptr;
        auto it = custom_->find(key);
        return it == custom_->end() ? nullptr : &it->second;
    }
    // The values to change: copied first while another environment shares them.
    Values& own() {
        if (!custom_) custom_ = std::make_shared<Values>();
        else if (custom_.use_count() > 1) custom_ = std::make_shared<Values>(*custom_);
        return *custom_;
    }
    // Shared between copies until one sets a value: every environment modifier copies the
    // environment in each layout, and most change only the font or a colour.
    std::shared_ptr<Values> custom_;
};

}  // namespace platform::ui
