/*
 * Builds the weather page: the current conditions beside a strip of hours, or a notice, a spinner
 * or a blank area when there is no forecast to show. WeatherPage() reads the service inside a
 * component, picks the hours and hands them to forecast(), which lays out the current weather and
 * lets HourStrip build one column per hour. The flag for the large page travels through all of
 * them, choosing sizes and adding the rain and wind rows. No state is kept here; it all comes from
 * the service.
 */
#include "app/Weather/WeatherPage.h"

#include "core/Weather/WeatherSymbol.h"
#include "platform/text/Measurement.h"
#include "platform/ui/Indicators.h"
#include "platform/ui/Kit.h"
#include "platform/ui/Shape.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontDesign;
using platform::FontWeight;

namespace {

// The large page's value comes first: pick(large, 44, 30) gives 44 on the large page and 30 on the
// small one.
double pick(bool large, double big, double small) { return large ? big : small; }

// Unbounded maximums in both directions let a view take all the room it is offered, so whichever
// content is shown fills the space above the credit line.
const ui::Frame kFill{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity};

// The calendar is borrowed, not owned, so view() must run while the caller's calendar is alive. It
// turns the times into strings at once, and the views it returns do not hold the pointer.
struct HourStrip {
    std::vector<ForecastPoint> hours;
    TemperatureUnit unit;
    bool large;
    const platform::text::Calendar* calendar;
    std::string localeID;

    ui::View view() const {
        std::vector<ui::View> columns;
        columns.reserve(hours.size());
        for (const auto& point : hours) {
            const WeatherSymbol symbol(point.symbol);
            const std::string hour = hourStripHour(point.time, *calendar);
            const std::string temperature = TemperatureUnits::format(unit, point.temperature);
            std::vector<ui::View> lines{
                ui::Text(hour)
                    .font(Font::system(pick(large, 11, 10), FontWeight::medium))
                    .foregroundColor(Color::white().opacity(0.5))
                    .lineLimit(1),
                WeatherGlyph(symbol.sfSymbol, pick(large, 20, 15)).frame(ui::Frame{.height = pick(large, 24, 18)}),
                ui::Text(temperature).font(Font::system(pick(large, 15, 12), FontWeight::semibold).withMonospacedDigits()),
            };
            // Each column is read out as one phrase and its children are ignored, so a row added
            // to the column is only heard if it is also added here.
            std::string spoken = hour + ", " + symbol.title + ", " + temperature;
            if (large) {
                // A missing amount and an amount of 0 are treated alike: both read "dry" at
                // opacity 0.3. An amount of 0.4 is written out and drawn at 0.9.
                const bool wet = point.precipitation && *point.precipitation > 0;
                const std::string rain = wet ? precipitationText(*point.precipitation) : "dry";
                const std::string wind = hourStripWind(point, localeID);
                lines.push_back(ui::Text(rain)
                                    .font(Font::system(10, FontWeight::medium))
                                    .foregroundColor(Color::cyan().opacity(wet ? 0.9 : 0.3))
                                    .accessibilityIdentifier("weather.hour.rain"));
                lines.push_back(ui::Text(wind)
                                    .font(Font::system(10))
                                    .foregroundColor(Color::white().opacity(0.4))
                                    .accessibilityIdentifier("weather.hour.wind"));
                spoken += ", " + rain;
                // A single space is the placeholder for no wind; it is drawn to keep the row but
                // left out of the spoken phrase.
                if (wind != " ") spoken += ", " + wind;
            }
            // The columns share the width equally, having no spacing and no upper limit. The id
            // comes from the hour's time in whole seconds, not from its position, so an hour keeps
            // its identity when the strip moves on and it becomes the second column instead of the
            // third.
            columns.push_back(ui::VStack(ui::HorizontalAlignment::center, pick(large, 6, 3), std::move(lines))
                                  .frame(ui::Frame{.maxWidth = platform::kInfinity})
                                  .accessibility(ui::Accessibility{.label = spoken, .identifier = "weather.hour",
                                                                   .children = ui::AccessibilityChildren::ignore})
                                  .id("hour." + std::to_string(static_cast<long long>(point.time.secondsSince1970))));
        }
        return ui::HStack(ui::VerticalAlignment::center, 0, std::move(columns))
            .frame(ui::Frame{.maxWidth = platform::kInfinity})
            .accessibilityIdentifier("weather.strip");
    }
};

// Without a button text the action is ignored and only the message is shown, centred in the room
// available.
ui::View notice(const std::string& message, std::optional<std::string> button, std::function<void()> action, bool large) {
    std::vector<ui::View> parts{ui::Text(message)
                                    .font(Font::system(pick(large, 15, 13), FontWeight::medium))
                                    .foregroundColor(Color::white().opacity(0.6))
                                    .multilineTextAlignment(platform::TextAlignment::center)
                                    .accessibilityIdentifier("weather.notice.text")};
    if (button) {
        parts.push_back(ui::Button(ui::Text(*button)
                                       .font(Font::system(12, FontWeight::semibold))
                                       .padding(platform::EdgeInsets{5, 10, 5, 10})
                                       .background(Color::white().opacity(0.14), ui::Capsule(platform::RoundedCornerStyle::continuous)),
                                   std::move(action))
                            .buttonStyle(ui::ButtonStyle::plain())
                            .accessibilityIdentifier("weather.notice.button"));
    }
    return ui::VStack(ui::HorizontalAlignment::center, 8, std::move(parts)).frame(kFill).accessibilityIdentifier("weather.notice");
}

// The condition line: the palette's accent, medium, when the weather colours the island; else a
// quiet white. The colour fades whenever the palette changes.
ui::View conditionLine(const std::string& title, const std::optional<WeatherPalette>& palette, bool large) {
    // Title and palette are captured by value, because the component's body can run again after
    // this function has returned.
    return ui::Component([title, palette, large] {
        const Color target = palette ? Color(palette->accent.red, palette->accent.green, palette->accent.blue, 1)
                                     : Color::white().opacity(0.55);
        const Color shown = ui::animated(target, weatherPaletteAnimation);
        return ui::Text(title)
            .font(Font::system(pick(large, 12, 10), palette ? FontWeight::medium : FontWeight::regular))
            .foregroundColor(shown)
            .lineLimit(1)
            .accessibilityIdentifier("weather.condition");
    });
}

// Puts the current weather on the left and the strip of hours on the right. All values are read
// from the service and formatted here, so the views hold plain text.
ui::View forecast(const WeatherService& weather, const WeatherNow& now, const std::optional<WeatherPalette>& palette,
                  bool large, const platform::text::Calendar& calendar, const std::string& localeID) {
    const TemperatureUnit unit = weather.unit();
    const WeatherSymbol symbol(now.current.symbol);
    const auto& place = weather.place.get();
    const std::string temperature = TemperatureUnits::format(unit, now.current.temperature);
    // A forecast can be shown without a place. The name is then empty, and the spoken label below
    // leaves out its comma too.
    const std::string name = place ? place->name : "";
    ui::View lines = ui::VStack(
        ui::HorizontalAlignment::leading, 0,
        {
            ui::Text(temperature)
                .font(Font::system(pick(large, 44, 30), FontWeight::semibold, FontDesign::rounded).withMonospacedDigits())
                .accessibilityIdentifier("weather.temperature"),
            ui::Text(name)
                .font(Font::system(pick(large, 14, 11), FontWeight::semibold))
                .lineLimit(1)
                .accessibilityIdentifier("weather.place"),
            conditionLine(symbol.title, palette, large),
        });
    // The glyph gets a fixed width, so the text beside it starts at the same point for a narrow or
    // a wide symbol. The minimum width keeps the strip from shifting when a short temperature such
    // as one digit replaces a longer one.
    ui::View current =
        ui::HStack(ui::VerticalAlignment::center, pick(large, 14, 10),
                   {WeatherGlyph(symbol.sfSymbol, pick(large, 44, 30)).frame(ui::Frame{.width = pick(large, 56, 38)}), lines})
            .frame(ui::Frame{.minWidth = pick(large, 200, 140), .alignment = ui::Alignment::leading()})
            .accessibility(ui::Accessibility{.label = temperature + ", " + symbol.title + (name.empty() ? "" : ", " + name),
                                             .identifier = "weather.current",
                                             .children = ui::AccessibilityChildren::ignore});
    // Passing the calendar's address is sound because the strip is used up by view() in the next
    // statement, before the reference ends.
    HourStrip strip{now.hours, unit, large, &calendar, localeID};
    return ui::HStack(ui::VerticalAlignment::center, pick(large, 28, 16), {current, strip.view()})
        .frame(kFill)
        .accessibilityIdentifier("weather.forecast");
}

}  // namespace

// Gives a single space, not an empty string, both for a missing speed and for one that formats to
// nothing. The strip compares against exactly that space, so the two must change together.
std::string hourStripWind(const ForecastPoint& point, std::string_view localeID) {
    if (!point.windSpeed) return " ";
    const std::string text = platform::unicode::formatWindSpeed(*point.windSpeed, localeID);
    return text.empty() ? " " : text;
}

// The skeleton letter "j" asks for the hour in the cycle the locale prefers, 12 or 24 hours, so no
// fixed pattern is needed.
std::string hourStripHour(platform::Date time, const platform::text::Calendar& calendar) {
    return calendar.formatSkeleton(time, "j");
}

// Hidden from accessibility because the labels around it already speak the symbol's title.
ui::View WeatherGlyph(const std::string& symbol, double size) {
    return ui::MulticolorSymbol(symbol, size).accessibilityHidden();
}

ui::View WeatherPage(std::shared_ptr<WeatherService> weather, bool large, std::function<void()> openSettings) {
    // The component holds the service weakly, so a page left on screen does not keep it alive.
    // Each run locks it for its own duration and gives an empty view once it is gone.
    std::weak_ptr<WeatherService> weak = weather;
    return ui::Component([weak, large, openSettings] {
        auto weather = weak.lock();
        if (!weather) return ui::View();
        std::vector<ui::View> parts;
        // Independent of the branches below: after a failed load the warning stands above a
        // forecast that can still be made from the points at hand.
        if (weather->failing.get()) {
            parts.push_back(ui::HStack(ui::VerticalAlignment::center, 4,
                                       {ui::Symbol("exclamationmark.triangle.fill"),
                                        ui::Text("The forecast could not be loaded. Vantor will try again shortly.")})
                                .font(Font::system(10, FontWeight::medium))
                                .foregroundColor(Color::orange().opacity(0.9))
                                .lineLimit(1)
                                .accessibilityIdentifier("weather.failure"));
        }
        // Asks for 6 hours from the service's clock. An empty result means the points give no
        // forecast for that time, and the place then decides what is shown instead.
        const auto now = SixHourPick::pick(weather->points.get(), weather->clock.get(), 6);
        const auto& place = weather->place.get();
        if (now) {
            parts.push_back(forecast(*weather, *now, weather->palette(), large, weather->userCalendar(), weather->localeID()));
        } else if (place) {
            // Loading is tested before failing, so a new attempt after a failure shows the
            // spinner. When failing without loading, the middle stays blank, since the warning
            // above already explains it; the notice is left for a place with neither.
            if (weather->isLoading.get())
                parts.push_back(ui::ProgressSpinner(16).frame(kFill));
            else if (weather->failing.get())
                parts.push_back(ui::Spacer(0).frame(kFill));
            else
                parts.push_back(notice("No forecast yet for " + (place->name.empty() ? std::string("this place") : place->name) + ".",
                                       std::nullopt, {}, large));
        } else {
            // With neither forecast nor place the user has to act, so this notice alone carries a
            // button.
            parts.push_back(notice("Choose a city or allow your location in Settings.", std::string("Open Settings"),
                                   openSettings, large));
        }
        // Added last in every case, so it sits at the bottom edge, pushed there by the middle part
        // that fills the height.
        parts.push_back(ui::Text("Forecast by MET Norway")
                            .font(Font::system(9, FontWeight::medium))
                            .foregroundColor(Color::white().opacity(0.32))
                            .frame(ui::Frame{.maxWidth = platform::kInfinity, .alignment = ui::Alignment::trailing()})
                            .accessibilityIdentifier("weather.credit"));
        return ui::VStack(ui::HorizontalAlignment::center, pick(large, 10, 4), std::move(parts))
            .frame(kFill)
            .accessibilityIdentifier("weather.page");
    });
}

}  // namespace tolvin
