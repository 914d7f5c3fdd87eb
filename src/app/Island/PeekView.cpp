/*
 * Lays out a peek around the notch: icon and accessory on the wings, text below. PeekView sends
 * system kinds to the shared system views and the others to the helpers here, which take artwork,
 * tint and playing state from the now playing service. The text is passed through
 * `islandPlainText` before it is shown or read out, and the whole peek is one accessibility
 * element.
 */
#include "app/Island/PeekView.h"

#include "app/Island/IslandController.h"
#include "app/Island/LiveViews.h"
#include "app/Island/PeekViews.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Island/IslandText.h"
#include "platform/ui/Kit.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::kInfinity;

// A title "Song" with subtitle "Artist" gives "Song, Artist"; with only one of them there is no
// comma, and with neither the label is empty.
std::string peekAccessibilityLabel(const Peek& peek) {
    // Cleaned before the empty checks, so text of which nothing remains counts as missing and
    // leaves no stray separator.
    const std::string title = islandPlainText(peek.title), subtitle = islandPlainText(peek.subtitle);
    if (title.empty()) return subtitle;
    if (subtitle.empty()) return title;
    return title + ", " + subtitle;
}

namespace {

// Track, output, like and shelf peeks: the symbol on a faint disc.
ui::View peekIcon(const Peek& peek) {
    const Color tint = peek.kind == PeekKind::like ? Color::pink() : Color::white();
    ui::View symbol = ui::Symbol(peek.symbol)
                          .font(Font::system(12, FontWeight::bold))
                          .foregroundColor(tint)
                          .frame(24, 24)
                          .background(ui::Circle().fill(Color::white().opacity(0.12)));
    // Passing the peek's id ties the bounce to this peek, so the next one starts its own.
    return PeekBounce(symbol, peek.id).accessibilityIdentifier("peek.icon");
}

// Chooses by kind alone: artwork for a track, music bars for output, like and shelf, and the
// system accessory for the rest.
ui::View peekAccessory(const Peek& peek, const IslandController& island) {
    const auto& np = *island.nowPlaying();
    switch (peek.kind) {
        case PeekKind::track: {
            const auto& current = np.current();
            std::optional<std::string> trackID;
            // Both the playback entry and its track can be missing. The artwork view is still made
            // then, with no track id, so the right wing keeps its element.
            if (current && current->track) trackID = current->track->id;
            return ArtworkView(np.artwork(), trackID, 22, 5).accessibilityIdentifier("peek.artwork");
        }
        case PeekKind::output:
        case PeekKind::like:
        case PeekKind::shelf: {
            const auto& current = np.current();
            // No current entry counts as not playing.
            const bool playing = current && current->isPlaying();
            // Kept in place while nothing plays, so the row does not shift.
            return MusicBars(np.tint()).opacity(playing ? 1 : 0).frame(18, 14).accessibilityIdentifier("peek.bars");
        }
        case PeekKind::focus:
        case PeekKind::charging:
        case PeekKind::airpods: return SystemPeekAccessory(peek);
    }
    // The switch has no default, which lets the compiler point out a kind added later; this return
    // covers a value outside the listed kinds.
    return ui::View();
}

}  // namespace

ui::View PeekView(const Peek& peek, std::shared_ptr<IslandController> island) {
    // The peek is captured by value, as the component can build after the caller's reference is
    // gone.
    return ui::Component([peek, island] {
        const NotchSpec& notch = island->notch();
        // The headphone model feature is passed on only for system kinds; the other icons have no
        // model form.
        ui::View icon = isSystem(peek.kind)
                            ? SystemPeekIcon(peek, island->features()->isActive(FeatureCatalog::headphoneModel))
                            : peekIcon(peek);
        // Both wings stretch without limit and have the same padding of 6, so the space reserved
        // for the notch stays centred. Unequal padding would push one side's content towards the
        // notch.
        ui::View wings = ui::HStack(ui::VerticalAlignment::center, 0,
                                    {
                                        icon.frame(ui::Frame{.maxWidth = kInfinity, .alignment = ui::Alignment::leading()})
                                            .padding(ui::Padding{.leading = 6}),
                                        ui::Spacer(notch.size.width),
                                        peekAccessory(peek, *island)
                                            .frame(ui::Frame{.maxWidth = kInfinity, .alignment = ui::Alignment::trailing()})
                                            .padding(ui::Padding{.trailing = 6}),
                                    })
                             .frame(ui::Frame{.height = notch.size.height});
        std::vector<ui::View> texts{ui::Text(islandPlainText(peek.title))
                                        .font(Font::system(12, FontWeight::semibold))
                                        .foregroundColor(Color::white())
                                        .accessibilityIdentifier("peek.title")};
        const std::string subtitle = islandPlainText(peek.subtitle);
        // An empty subtitle is left out altogether. As an empty text it would still bring the
        // stack's spacing of 5 and move the title off centre.
        if (!subtitle.empty())
            texts.push_back(ui::Text(subtitle)
                                .font(Font::system(12, FontWeight::regular))
                                .foregroundColor(Color::white().opacity(0.5))
                                .accessibilityIdentifier("peek.subtitle"));
        // The line limit is set on the stack and so holds for title and subtitle alike.
        ui::View text = ui::HStack(ui::VerticalAlignment::center, 5, std::move(texts))
                            .lineLimit(1)
                            .padding(ui::Padding{.horizontal = 8})
                            .frame(ui::Frame{.maxWidth = kInfinity});
        // The children are ignored so that the peek is read once, through the combined label.
        return ui::VStack(ui::HorizontalAlignment::center, 0, {wings, text})
            .accessibility({.label = peekAccessibilityLabel(peek),
                            .identifier = "island.peek",
                            .children = ui::AccessibilityChildren::ignore});
    });
}

}  // namespace tolvin
