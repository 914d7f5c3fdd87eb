/*
 * Draws covers as views: an image when one can be had, and a gradient built from stored colours
 * otherwise. CoverTile and ArtistBadge each build a placeholder from CoverGradient and hand it to
 * CoverArt, which finds the artwork cache in the environment, takes an image from memory or starts
 * a read, and fades the result in over the placeholder. The colour and initials helpers are plain
 * functions without state; the one piece of view state is the last image read, kept together with
 * its key.
 */
#include "app/Diary/DiaryCoverViews.h"

#include <algorithm>

#include "platform/runtime/Task.h"
#include "platform/text/Unicode.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

// The default is null, so a view tree that sets no artwork cache still works: CoverArt then starts
// no read and shows its placeholder.
const ui::EnvironmentKey<std::shared_ptr<DiaryArtwork>> diaryArtworkKey{nullptr};

namespace DiaryCoverLook {

// Moves each channel in a straight line: a red of 0.5 mixed 0.16 of the way to white gives 0.5 +
// 0.16 * 0.5 = 0.58.
CoverColour mixed(const CoverColour& c, const CoverColour& o, double t) {
    return CoverColour(c.red + t * (o.red - c.red), c.green + t * (o.green - c.green), c.blue + t * (o.blue - c.blue));
}

Color color(const CoverColour& c, double opacity) { return Color(c.red, c.green, c.blue, opacity); }

// Splits the name at each grapheme whose first code point is not alphanumeric, so punctuation
// parts words as a space does: "AC/DC" gives "AD". Working on graphemes keeps an accent together
// with its letter. A name with no letter or digit gives an empty string, which callers must
// expect.
std::string initials(std::string_view name) {
    std::vector<std::string> words;
    std::string word;
    for (std::string_view g : platform::unicode::graphemes(name)) {
        std::size_t i = 0;
        const char32_t first = platform::unicode::decodeUTF8(g, i);
        if (platform::unicode::isAlphanumeric(first)) {
            word += g;
            continue;
        }
        if (!word.empty()) words.push_back(std::move(word));
        // A moved-from string has no specified content, so it is cleared before the next word is
        // gathered.
        word.clear();
    }
    if (!word.empty()) words.push_back(std::move(word));
    std::string out;
    for (std::size_t w = 0; w < words.size() && w < 2; ++w)
        out += platform::unicode::uppercased(platform::unicode::graphemes(words[w]).front());
    return out;
}

// Green weighs most in the sum: pure green gives 0.7152 and gets dark initials, pure red gives
// 0.2126 and gets white ones.
bool wantsDarkInitials(const CoverColour& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue > 0.62; }

}  // namespace DiaryCoverLook

namespace {

// The key travels with the image so that a view now asked for another cover can tell that the
// image it holds is not the right one.
struct Shown {
    std::string key;
    platform::ImageRef image;
    bool operator==(const Shown&) const = default;
};

const CoverColour white(1, 1, 1), black(0, 0, 0);

// Layers 2 and 3 of the gradient: a glow of `colour` from a corner, fading out at `reach` of the
// ellipse that fills the field.
void glow(platform::Canvas& c, platform::Size size, platform::Point corner, const CoverColour& colour, double opacity,
          double reach) {
    // The half sizes are divisors further down, so an empty field has to leave here.
    if (size.width <= 0 || size.height <= 0) return;
    c.save();
    c.translate(corner.x, corner.y);
    // In these units half the field's width and height are each 1, which turns the round gradient
    // into an ellipse. A reach of 0.85 in a field 200 wide ends 85 from the corner.
    c.scaleBy(size.width / 2, size.height / 2);
    platform::RadialGradient paint{
        platform::Gradient({{DiaryCoverLook::color(colour, opacity), 0}, {DiaryCoverLook::color(colour, 0), 1}}), {0, 0},
        0, reach};
    // This is the whole field in the scaled units: for the bottom right corner it starts at -2, -2
    // and is 2 wide and high, so it ends at the origin, where the glow is centred.
    c.fillRect(platform::Rect{-corner.x / (size.width / 2), -corner.y / (size.height / 2), 2, 2}, paint);
    c.restore();
}

ui::View hairline(const ui::Shape& shape) {
    // The border lies on top of the cover, so it must let clicks through to what is below.
    return shape.strokeBorder(Color(1, 1, 1, 0.14), 0.5).blendMode(platform::BlendMode::plusLighter).allowsHitTesting(false);
}

}  // namespace

// Takes the image from the view's own state first, then from the cache's memory, and only as a
// last step from an asynchronous read. The environment is read on the outside, so the component
// inside works with one fixed cache pointer.
ui::View CoverArt(std::optional<std::string> cover, ui::View placeholder) {
    return ui::EnvironmentReader([cover, placeholder](const ui::Environment& env) {
        std::shared_ptr<DiaryArtwork> artwork = env.get(diaryArtworkKey);
        return ui::Component([cover, placeholder, artwork] {
            auto shown = ui::state<std::optional<Shown>>(std::nullopt);
            // Reading `available` makes the view follow it: a cover adopted or scanned shows up.
            std::optional<std::string> wanted;
            if (artwork && cover && artwork->available.get().count(*cover)) wanted = cover;
            platform::ImageRef current;
            if (cover) {
                // The key is compared first, so a cover read earlier for another key is not drawn
                // under this one.
                if (shown.get() && shown.get()->key == *cover) current = shown.get()->image;
                else if (artwork) current = artwork->cached(*cover);
            }
            // An image already at hand shows in the first frame; one that had to be read fades in.
            const double alpha = ui::animated(current ? 1.0 : 0.0, ui::Animation::easeOut(0.2));
            ui::View image = current ? ui::Image(current, {.resizable = true}).scaledToFill().opacity(alpha).accessibilityHidden()
                                     : ui::View();
            // The placeholder stays beneath the image until the fade has reached 1; dropping it
            // sooner would let the background show through the half-transparent image.
            return ui::ZStack({current && alpha >= 1 ? ui::View() : placeholder, image})
                .task(wanted.value_or(""), [wanted, artwork, shown]() -> platform::TaskHandle {
                    // The task is keyed by the wanted cover, with an empty string standing for
                    // none. It has nothing to do when there is no cover to read or the state
                    // already holds it.
                    if (!wanted || !artwork) return {};
                    if (shown.get() && shown.get()->key == *wanted) return {};
                    return platform::spawn([key = *wanted, artwork, shown]() -> platform::Task<> {
                        platform::ImageRef image = co_await artwork->image(key);
                        // Cancellation is checked after the wait, because a read that ends late
                        // must not replace what the view has moved on to.
                        if (!image || platform::taskIsCancelled()) co_return;
                        shown.set(Shown{key, image});
                    });
                });
        });
    });
}

ui::View CoverGradient(std::vector<CoverColour> colours) {
    if (colours.size() > 3) colours.resize(3);
    return ui::Canvas([colours](platform::Canvas& c, platform::Size size) {
        const platform::Rect all{0, 0, size.width, size.height};
        // The first colour fills the field as a diagonal, lighter at the top left and darker at
        // the bottom right. The glows come after it because the fill would cover them.
        const CoverColour base = colours.empty() ? CoverColour::neutral() : colours[0];
        using DiaryCoverLook::color;
        using DiaryCoverLook::mixed;
        c.fillRect(all, platform::LinearGradient{platform::Gradient::evenly({color(mixed(base, white, 0.16)), color(base),
                                                                             color(mixed(base, black, 0.24))}),
                                                 {0, 0},
                                                 {size.width, size.height}});
        if (colours.size() >= 2) glow(c, size, {size.width, size.height}, colours[1], 1, 0.85);
        if (colours.size() >= 3) glow(c, size, {size.width, 0}, colours[2], 0.9, 0.6);
        // A faint white sheen goes on last, over the glows, and is gone by half the height.
        c.fillRect(all, platform::LinearGradient{platform::Gradient::evenly({Color::white(1, 0.16), Color::white(1, 0)}),
                                                 {0, 0},
                                                 {0, size.height / 2}});
    })
        .accessibilityHidden();
}

ui::View CoverTile(std::vector<CoverColour> colours, std::optional<std::string> cover, double cornerRadius) {
    const ui::Shape shape = ui::RoundedRectangle(cornerRadius);
    // An image scaled to fill can be larger than the tile, so the stack is clipped to the shape.
    // The hairline is added after the clip and follows the same shape.
    return ui::ZStack({ui::ColorView(Color::clear()), CoverArt(std::move(cover), CoverGradient(std::move(colours)))})
        .clipShape(shape)
        .overlay(hairline(shape));
}

ui::View ArtistBadge(std::string name, CoverColour colour, std::optional<std::string> cover, double size) {
    const std::string initials = DiaryCoverLook::initials(name);
    const Color ink = DiaryCoverLook::wantsDarkInitials(colour) ? Color(0, 0, 0, 0.82) : Color::white();
    // The initials belong to the placeholder, so a loaded cover replaces them together with the
    // gradient. Their size follows the badge: a badge of 50 gets 18 point text.
    ui::View placeholder = ui::ZStack({CoverGradient({colour}),
                                       initials.empty() ? ui::View()
                                                        : ui::Text(initials)
                                                              .font(Font::system(size * 0.36, FontWeight::semibold,
                                                                                 platform::FontDesign::rounded))
                                                              .foregroundColor(ink)
                                                              .lineLimit(1)});
    return ui::ZStack({ui::ColorView(Color::clear()), CoverArt(std::move(cover), placeholder)})
        .frame(size, size)
        .clipShape(ui::Circle())
        .overlay(hairline(ui::Circle()));
}

}  // namespace tolvin
