/*
 * Builds the parts of a settings page that fold, warn or announce. A folded section keeps its open
 * flag in component state and builds its content only while open, so an anchor inside it has no
 * view until then. For a search jump, opensForJump watches the navigator's pending scroll and
 * openIfAsked sets the flag when the anchor is in the given set. The note, dot and banner hold no
 * state.
 */
#include "app/SettingsKit/AdvancedSections.h"

#include "app/SettingsKit/SettingsWindowNames.h"
#include <cmath>
#include <numbers>

#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsKitSupport.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/ui/Shape.h"

namespace tolvin {

namespace {

// Opens but never closes, and leaves the pending scroll as it is. The order of the tests guards
// the reads: the anchor must be present before it is looked up, and the navigator non-null before
// its page is read.
void openIfAsked(const std::shared_ptr<SettingsNavigator>& nav, SettingsPage page,
                 const std::set<std::string, std::less<>>& anchors, const Binding<bool>& open,
                 const std::optional<std::string>& anchor) {
    if (open.get() || !anchor || !anchors.contains(*anchor) || !nav || nav->page() != page) return;
    // At once, so the page's scroll finds the anchored view laid out.
    open.set(true);
}
}  // namespace

// A jump opens a fold for a setting only if its catalogue entry has this page and counts as
// advanced. Entries that share an anchor collapse into one.
std::set<std::string, std::less<>> advancedAnchors(SettingsPage page) {
    std::set<std::string, std::less<>> out;
    for (const auto& e : SettingsSearchIndex::standard().entries())
        if (e.page == page && e.isAdvanced()) out.insert(e.anchor);
    return out;
}

View opensForJump(const View& view, SettingsPage page, std::set<std::string, std::less<>> anchors, Binding<bool> open) {
    return EnvironmentReader([view, page, anchors, open](const Environment& env) {
        auto nav = env.get(settingsNavigatorKey);
        if (!nav) return view;
        return Component([view, page, anchors, open, nav] {
            // Read under observation: a new pending scroll rebuilds this and restarts the task.
            const auto pending = nav->pendingScroll.get();
            (void)nav->page();
            std::weak_ptr<SettingsNavigator> weak = nav;
            // The id carries the anchor, so a new one makes a new task:
            // "opensForJump:lyrics.translation" while that jump is pending, "opensForJump:" when
            // nothing is. The work is done before the closure returns, hence the empty handle.
            return view.task("opensForJump:" + pending.value_or(""), [weak, page, anchors, open, pending]() {
                openIfAsked(weak.lock(), page, anchors, open, pending);
                return platform::TaskHandle();
            });
        });
    });
}

// Holds no state: the caller passes `open` and flips it in `action`. The content shape makes the
// empty space beside the title take clicks too.
View DisclosureHeader(const std::string& title, bool open, std::function<void()> action) {
    View label = HStack(VerticalAlignment::center, 6,
                        {Text(title).font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::secondary),
                         Symbol("chevron.right")
                             .font(Font::system(9, FontWeight::bold))
                             .foregroundStyle(SettingsInk::tertiary)
                             .rotationEffect(open ? std::numbers::pi / 2 : 0.0),
                         Spacer(0)})
                     .padding(Padding{.leading = 6, .trailing = 6})
                     .frame(Frame{.height = 24})
                     .contentShape(Rectangle());
    // Plain: no dimming while pressed.
    return Button([label](bool) { return label; }, std::move(action))
        .accessibility({.label = title,
                        .value = std::string(open ? "Shown" : "Hidden"),
                        .hint = std::string(open ? "Hides these settings" : "Shows more settings"),
                        .traits = AccessibilityTrait::button});
}

View AdvancedSection(SettingsPage page, const std::string& title, std::optional<std::string> anchor,
                     std::function<View()> content) {
    return Component([page, title, anchor, content] {
        auto open = state<bool>(false);
        const bool reduce = kit::environment().reduceMotion;
        auto toggle = [open, reduce] {
            if (reduce) open.set(!open.get());
            else withAnimation(SettingsMotion::disclose, [&] { open.set(!open.get()); });
        };
        View header = DisclosureHeader(title, open.get(), toggle);
        // The anchor sits on the header, not the body, so a jump to the section itself finds its
        // target even while folded.
        if (anchor) header = settingsAnchor(header.accessibilityIdentifier(*anchor), *anchor);
        const double shown = animated(open.get() ? 1.0 : 0.0);
        // content() is not called while closed, and an empty function gives an empty body instead
        // of a throw.
        View body = open.get() && content ? content().opacity(shown) : View();
        // The set covers the whole page, so a jump to one folded anchor opens every
        // AdvancedSection of that page, not just the one that holds it.
        return opensForJump(VStack(HorizontalAlignment::leading, 18, {header, body}), page, advancedAnchors(page), open.binding());
    });
}

View CardNote(const std::string& text, CardNoteTone tone) {
    View v;
    switch (tone) {
        case CardNoteTone::plain: v = BriefLine(text, SettingsFont::rowSubtitle, SettingsInk::secondary); break;
        case CardNoteTone::warning:
        case CardNoteTone::problem:
            v = Text(text)
                    .font(SettingsFont::rowSubtitle)
                    .foregroundStyle(tone == CardNoteTone::warning ? ShapeStyle(SettingsInk::orange) : ShapeStyle(SettingsInk::red))
                    .lineSpacing(1.5)
                    .fixedSize(false, true);
            break;
    }
    return v.frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()});
}

// The label is what a screen reader gets, since the colour alone tells it nothing.
View AlertDot() {
    return Circle().fill(SettingsInk::orange).frame(7, 7).accessibility({.label = "Needs attention"});
}

// Neither button removes the banner by itself: the caller has to stop building it in answer to
// `dismiss`. Without `info` an empty view takes the info button's place.
View SettingsBanner(const std::string& symbol, const std::string& text, std::optional<std::string> info,
                    const std::string& actionTitle, std::function<void()> action, std::function<void()> dismiss) {
    View mark = Symbol("xmark")
                            .font(Font::system(9, FontWeight::bold))
                            .foregroundStyle(InkStyle{0.48, 0.45})
                            .frame(20, 20)
                            .contentShape(Rectangle());
    View close = Button([mark](bool) { return mark; }, std::move(dismiss))
                     .accessibility({.label = "Close", .identifier = "settings.banner.close"});
    return HStack(VerticalAlignment::center, 10,
                  {RowTile(symbol, 22),
                   Text(text).font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary).lineLimit(1).truncation(TruncationMode::tail)
                       .layoutPriority(1),  // shortened only when the card is too narrow for it
                   info ? InfoButton(*info) : View(), Spacer(8),
                   SettingsButton(Text(actionTitle), std::move(action)), close})
        .padding(Padding{.leading = 12, .trailing = 12})
        .frame(Frame{.minHeight = 44})
        .background(SettingsCardShape::shape().fill(CardFill{}));
}

}  // namespace tolvin
