#pragma once
// Values passed down a view subtree: colour scheme, reduce motion, enabled, the text
// look, and any value a caller defines with an EnvironmentKey.

#include <map>
#include <memory>
#include <optional>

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
        auto it = custom_.find(&key);
        if (it == custom_.end()) return key.defaultValue;
        return *static_cast<const T*>(it->second.get());
    }
    template <typename T>
    void set(const EnvironmentKey<T>& key, T value) {
        custom_[&key] = std::make_shared<T>(std::move(value));
    }
    // Sets a value made once, so every layout sees the same one (`stored` then tells whether a
    // setting is the one seen before).
    template <typename T>
    void share(const EnvironmentKey<T>& key, std::shared_ptr<const T> value) {
        custom_[&key] = std::move(value);
    }
    // The value `get` reads, as stored (null: the key's default).
    template <typename T>
    std::shared_ptr<const void> stored(const EnvironmentKey<T>& key) const {
        auto it = custom_.find(&key);
        return it == custom_.end() ? nullptr : it->second;
    }

private:
    std::map<const void*, std::shared_ptr<const void>> custom_;
};

}  // namespace platform::ui
