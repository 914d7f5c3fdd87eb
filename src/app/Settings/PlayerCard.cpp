/*
 * Draws the player card from one reading of the now-playing service and sends the buttons'
 * commands back to it. PlayerCard builds a component that takes the snapshot, the artwork and the
 * extras, then puts together the cover, the texts, the like button, the time line and the
 * controls. The time line sits in a component of its own, which works out from the snapshot and
 * the navigator whether it must tick. The service and the navigator are held weakly and locked at
 * each use, so the card also has to draw when either is gone.
 */
#include "app/Settings/PlayerCard.h"

#include "app/Diary/DiaryController.h"
#include "app/Diary/DiaryService.h"
#include "app/Media/NowPlayingService.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/SettingsKit/SettingsWindowNames.h"
#include "core/Diary/DiaryStore.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/Kit.h"

namespace tolvin {

using namespace platform::ui;
using platform::Font;
using platform::FontWeight;

// The order of the tests matters: the track may be read only once the snapshot is known to exist.
bool PlayerCardRules::showsLike(const std::optional<PlaybackSnapshot>& snapshot, const PlayerCapabilities& capabilities) {
    return snapshot && snapshot->track && capabilities.like;
}

// A song of length 0 doesn't tick, even while it plays: without a length there is no share of the
// bar to move. A paused song or a hidden page stops the ticking as well.
bool PlayerCardRules::ticks(const std::optional<PlaybackSnapshot>& snapshot, bool visible) {
    return snapshot && visible && snapshot->isPlaying() && snapshot->track && snapshot->track->duration > 0;
}

// --- Time line ------------------------------------------------------------------------------

View TimeLineView(const TimeLine& line) {
    // The geometry closure may run after this function has returned, so it captures a copy and not
    // the caller's reference.
    const TimeLine l = line;
    View bar = GeometryReader([l](const GeometryProxy& proxy) {
                   // The fill is capped at the width of the bar, but the cap itself doesn't drop
                   // below 4, the bar's height. On a bar 200 wide the fill ends at 200 at most; on
                   // one 2 wide the cap is 4.
                   const double width = proxy.size.width;
                   return ZStack({Capsule(RoundedCornerStyle::continuous).fill(InkStyle{0.22, 0.16}),
                                  Capsule(RoundedCornerStyle::continuous)
                                      .fill(InkStyle{0.88, 0.93})
                                      .frame(Frame{.width = std::min(l.filledWidth(width), std::max(width, 4.0))})},
                                 Alignment::leading());
               }).frame(Frame{.height = 4});
    // Digits of equal width keep the times from shifting sideways as the seconds change.
    const Font digits = Font::system(11).withMonospacedDigits();
    View texts = HStack(VerticalAlignment::center, 0,
                        {Text(l.elapsedText()).font(digits).foregroundStyle(InkStyle{0.56, 0.56}).accessibilityIdentifier("settings.now.elapsed"),
                         Spacer(),
                         Text(l.remainingText()).font(digits).foregroundStyle(InkStyle{0.56, 0.56}).accessibilityIdentifier("settings.now.remaining")});
    // The children are ignored, so an assistive tool reads the one label and not two loose times.
    return VStack(HorizontalAlignment::center, 4, {bar, texts})
        .accessibility({.label = l.accessibilityLabel(), .identifier = "settings.now.timeline", .children = AccessibilityChildren::ignore});
}

// --- Control button -------------------------------------------------------------------------

View ControlButton(const std::string& symbol, double size, const std::string& label, std::function<void()> action) {
    // The frame comes before the content shape, so the whole 36 by 30 rectangle takes the click
    // and not just the strokes of the symbol.
    View glyph = Symbol(symbol, size)
                     .font(Font::system(size, FontWeight::semibold))
                     .foregroundStyle(InkStyle{0.88, 0.93})
                     .frame(36, 30)
                     .contentShape(Rectangle());
    return PressScaleButton(glyph, std::move(action)).accessibility({.label = label});
}

// --- Listens this week ----------------------------------------------------------------------

int ListensThisWeek::listens(const DiaryStore& store, const platform::text::Calendar& calendar, platform::Date now,
                             const std::string& trackID) {
    // The calendar decides where the week starts and ends, so the same plays can give another
    // count under another calendar.
    const auto week = calendar.dateInterval(platform::text::CalendarUnit::weekOfYear, now);
    if (!week) return 0;
    int count = 0;
    // Counts plays, not days or sessions: a song heard three times in the week gives 3.
    for (const auto& play : store.plays(*week))
        if (play.trackID == trackID) ++count;
    return count;
}

// Zero gives no text, so a song not yet heard this week has no line at all instead of "0 listens".
// 1 has its own wording for the singular.
std::optional<std::string> ListensThisWeek::text(int listens) {
    if (listens < 1) return std::nullopt;
    if (listens == 1) return std::string("1 listen this week");
    return std::to_string(listens) + " listens this week";
}

View ListensThisWeek::body() const {
    if (!service) return View();
    // The clock is read when the body is built, so the week is the one that holds that moment.
    // Nothing here starts a rebuild when a new week begins.
    const auto line = text(listens(service->store(), service->calendar(), platform::currentClock()->now(), trackID));
    if (!line) return View();
    return Text(*line)
        .font(Font::system(11))
        .foregroundStyle(SettingsInk::tertiary)
        .padding(Padding{.top = 1})
        .accessibilityIdentifier("settings.now.listens");
}

// --- Card -----------------------------------------------------------------------------------

namespace {

// Artwork is used only together with a track, so an image that is still there after the song has
// gone isn't shown beside "Nothing playing".
View cover(const platform::ImageRef& artwork, bool hasTrack) {
    const auto shape = RoundedRectangle(8, RoundedCornerStyle::continuous);
    // The steps depend on their order: the image fills and may overflow, the frame sets 60 by 60,
    // and the clip then cuts off what lies outside.
    if (artwork && hasTrack)
        return Image(artwork, {.resizable = true, .interpolation = platform::ImageInterpolation::low})
            .scaledToFill()
            .frame(60, 60)
            .clipShape(shape)
            .accessibilityHidden()
            .accessibilityIdentifier("settings.now.cover");
    // The placeholder has the same 60 by 60 frame as a real cover, so the texts don't move when
    // the artwork arrives.
    return ZStack({shape.fill(InkStyle{0.06, 0.12}),
                   Symbol("music.note", 22).font(Font::system(22, FontWeight::medium)).foregroundStyle(InkStyle{0.48, 0.45})})
        .frame(60, 60)
        .accessibilityHidden()
        .accessibilityIdentifier("settings.now.placeholderCover");
}

View likeButton(const std::weak_ptr<NowPlayingService>& weak, bool liked) {
    View glyph = Symbol(liked ? "heart.fill" : "heart", 15)
                     .font(Font::system(15, FontWeight::semibold))
                     .foregroundStyle(liked ? ShapeStyle(SettingsInk::red) : ShapeStyle(InkStyle{0.56, 0.56}))
                     .frame(26, 26)
                     .contentShape(Rectangle());
    // `liked` is the value at build time and the command asks for its opposite: a filled heart
    // sends setLiked(false). Two clicks before the next build send the same command twice and
    // don't undo each other.
    return PressScaleButton(glyph, [weak, liked] {
               if (auto s = weak.lock()) s->send(PlayerCommand::setLiked(!liked));
           })
        .accessibility({.label = liked ? "Remove from favourites" : "Add to favourites", .identifier = "settings.now.like"});
}

// The time line of one reading. Ticking, only the inner timeline's content is built again.
View progress(std::optional<PlaybackSnapshot> snapshot, std::weak_ptr<SettingsNavigator> weakNav, bool hasNavigator) {
    return Component([snapshot, weakNav, hasNavigator] {
        bool visible = true;
        // Without a navigator the card counts as visible. With one, it must still exist, its
        // window must be shown and the Now Playing page must be up. `hasNavigator` is needed
        // because an expired weak pointer looks the same as one that never had a navigator.
        if (hasNavigator) {
            auto nav = weakNav.lock();
            visible = nav && nav->windowShown.get() && nav->isShowing(SettingsPage::nowPlaying);
        }
        // No snapshot or no track gives a length of 0, which the time line then gets as its
        // duration.
        const double duration = snapshot && snapshot->track ? snapshot->track->duration : 0;
        const bool running = PlayerCardRules::ticks(snapshot, visible);
        const platform::Date start = platform::currentClock()->now();
        // When running, the schedule fires at `start`, `start` + 1 s, `start` + 2 s and so on.
        // When not, it holds the single date `start`, so there is no timer to wake up for.
        const auto schedule = running ? TimelineSchedule::periodic(start, 1) : TimelineSchedule::explicitDates({start});
        return TimelineView(schedule, [snapshot, duration, running](const TimelineContext& context) {
            // A running line takes the tick's own date. A still one reads the clock, so that a
            // rebuild draws the position as of now. The position is worked out from the snapshot
            // each time and not added up, so ticks that come late cause no drift.
            const platform::Date at = running ? context.date : platform::currentClock()->now();
            const double position = snapshot ? snapshot->positionAt(at) : 0;
            return TimeLineView(TimeLine{position, duration});
        });
    });
}

}  // namespace

View PlayerCard(std::shared_ptr<NowPlayingService> nowPlaying, std::shared_ptr<DiaryController> diary,
                std::shared_ptr<SettingsNavigator> navigator) {
    // The service is captured weakly and locked on each build, while the diary is captured as a
    // shared pointer and lives at least as long as the card.
    std::weak_ptr<NowPlayingService> weak = nowPlaying;
    std::weak_ptr<SettingsNavigator> weakNav = navigator;
    const bool hasNavigator = navigator != nullptr;
    // One build works from a single snapshot, so title, like button and controls describe the same
    // moment.
    return Component([weak, diary, weakNav, hasNavigator] {
        auto service = weak.lock();
        std::optional<PlaybackSnapshot> snapshot = service ? service->current() : std::nullopt;
        const platform::ImageRef artwork = service ? service->artwork() : nullptr;
        const std::optional<PlayerExtras> extras = service ? service->extras() : std::nullopt;
        const std::optional<Track> track = snapshot ? snapshot->track : std::nullopt;

        // With a track the second line is the artist, cut to one line. Without one it is a hint,
        // which may take two.
        std::vector<View> lines{
            Text(track ? track->title : "Nothing playing")
                .font(Font::system(15, FontWeight::semibold))
                .foregroundStyle(SettingsInk::primary)
                .lineLimit(1)
                .truncation(TruncationMode::tail)
                .accessibilityIdentifier("settings.now.title"),
            Text(track ? track->artist : "Play a song in Spotify or Music and it shows here.")
                .font(Font::system(13))
                .foregroundStyle(SettingsInk::secondary)
                .lineLimit(track ? 1 : 2)
                .truncation(TruncationMode::tail)
                .accessibilityIdentifier("settings.now.artist"),
        };
        // The listens line needs a track, a diary with its features at hand, and the diary feature
        // switched on. The track id picks the plays to count.
        if (track && diary && diary->features() && diary->features()->isActive(FeatureCatalog::diary))
            lines.push_back(ListensThisWeek{diary->service(), track->id}.body());

        // The text column has the higher layout priority, so it gets its width first, and the
        // spacer keeps at least 8 between it and the like button.
        std::vector<View> top{cover(artwork, track.has_value()),
                              VStack(HorizontalAlignment::leading, 3, lines).padding(Padding{.top = 4}).layoutPriority(1), Spacer(8)};
        // The service is tested first because the capabilities are asked of it, for the app that
        // made the snapshot. If the liked state is unknown, the heart is drawn empty.
        if (service && snapshot && PlayerCardRules::showsLike(snapshot, service->capabilities(snapshot->app)))
            top.push_back(likeButton(weak, extras && extras->liked == true));

        const bool playing = snapshot && snapshot->isPlaying();
        // Makes a click action for a command. The service is locked at the click and not at the
        // build, so a click after it has gone does nothing.
        auto send = [weak](PlayerCommand command) {
            return [weak, command] {
                if (auto s = weak.lock()) s->send(command);
            };
        };
        // A snapshot is enough, a track isn't needed: a player that reports no song can still be
        // told to play. With no snapshot the controls stay in place, dimmed and disabled, so the
        // card keeps its height.
        const bool enabled = snapshot.has_value();
        View controls = HStack(VerticalAlignment::center, 34,
                               {ControlButton("backward.fill", 17, "Previous song", send(PlayerCommand::previousTrack()))
                                    .accessibilityIdentifier("settings.now.previous"),
                                ControlButton(playing ? "pause.fill" : "play.fill", 24, playing ? "Pause" : "Play",
                                              send(PlayerCommand::playPause()))
                                    .accessibilityIdentifier("settings.now.playPause"),
                                ControlButton("forward.fill", 17, "Next song", send(PlayerCommand::nextTrack()))
                                    .accessibilityIdentifier("settings.now.next")})
                            .frame(Frame{.maxWidth = kInfinity})
                            .disabled(!enabled)
                            .opacity(enabled ? 1 : SettingsMotion::disabledOpacity)
                            .accessibilityIdentifier("settings.now.controls");

        View card = VStack(HorizontalAlignment::center, 12,
                           {HStack(VerticalAlignment::top, 12, top), progress(snapshot, weakNav, hasNavigator), controls})
                        .padding(14)
                        .background(SettingsCardShape::shape().fill(CardFill{}))
                        .accessibilityIdentifier("settings.now.card");
        return settingsAnchor(card, "now.playing");
    });
}

}  // namespace tolvin
