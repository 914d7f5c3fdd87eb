/*
 * Builds the now-playing page in its compact and big sizes, and the notices that replace it. Both
 * pages choose in the same order: a current song with a track wins, then the notice for a player
 * that denied access, then the empty notice. The chosen snapshot is handed down to the seek bar,
 * the cover and the transport row, so these parts describe the same moment of playback. The pages
 * read the island inside a component, while the card and the notices are plain functions of what
 * they are given.
 */
#include "app/Island/PlayerPage.h"

#include "app/Island/IslandController.h"
#include "app/Island/OutputList.h"
#include "app/Island/PlayerControls.h"
#include "app/Island/SideVolumeBar.h"
#include "app/Media/AutomationPermission.h"
#include "app/Media/SeekBarView.h"
#include "core/Island/IslandText.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::kInfinity;

// Works on the raw tags; PlayerCard passes the joined result through islandPlainText. With both
// tags empty the result is empty, and no dash is left hanging beside a single one.
std::string playerCardSubtitle(const Track& track) {
    if (track.artist.empty()) return track.album;
    if (track.album.empty()) return track.artist;
    return track.artist + " \u2014 " + track.album;
}

namespace {

// The fallback is for an empty title tag; other titles are cleaned by islandPlainText before they
// are shown.
std::string titleOf(const Track& track) { return track.title.empty() ? "Untitled" : islandPlainText(track.title); }

// The seek bar, its labels redrawn on each whole second of song time.
ui::View seekBar(const std::shared_ptr<IslandController>& island, const PlaybackSnapshot& snapshot) {
    // The seek handler holds the island weakly, as the bar keeps it for as long as it is on
    // screen.
    std::weak_ptr<IslandController> weak = island;
    const SeekBarLook look = SeekBarLook::island(island->nowPlaying()->tint());
    SeekHandler onSeek = ui::weakAction(weak, [](IslandController& self, double seconds) {
        self.nowPlaying()->send(PlayerCommand::seek(seconds));
    });
    const platform::Date now = platform::currentClock()->now();
    // No next tick means the labels have no coming change to wait for, so a still bar is enough
    // and no timeline runs.
    const auto next = nextSeekBarTick(snapshot, now);
    if (!next) return SeekBarView(snapshot, look, onSeek, now);
    // Starting one second before the next tick keeps the timeline in step with the song's seconds
    // and not with the moment of building. With the next tick at 100.4 the schedule runs 99.4,
    // 100.4, 101.4, and a build at 100.0 already lies inside it, so the bar need not wait for
    // 100.4 to be drawn.
    return ui::TimelineView(ui::TimelineSchedule::periodic(platform::Date{next->secondsSince1970 - 1}, 1.0),
                            [snapshot, look, onSeek](const ui::TimelineContext&) {
                                // Takes the time from the clock and not from the timeline's
                                // context, so a redraw between two ticks still places the bar
                                // where the song is.
                                return SeekBarView(snapshot, look, onSeek, platform::currentClock()->now());
                            });
}

}  // namespace

// The cover and the text column share one row, the transport buttons lie below them, and the
// volume capsule stands beside both. Takes the track apart from the snapshot, so the caller must
// have checked that there is one.
ui::View PlayerCard(std::shared_ptr<IslandController> island, const PlaybackSnapshot& snapshot, const Track& track) {
    // Also the height of the text column: the spacer between subtitle and seek bar takes what is
    // left of the 62 points, which keeps the title at the cover's top and the bar at its bottom.
    const double cover = 62;
    // The title's higher layout priority lets it claim width before the spacer, which can shrink
    // to nothing. A title that still does not fit is cut at its end, next to the heart.
    ui::View titleRow = ui::HStack(ui::VerticalAlignment::center, 4,
                                   {
                                       ui::Text(titleOf(track))
                                           .font(Font::system(13, FontWeight::semibold))
                                           .foregroundColor(Color::white())
                                           .lineLimit(1)
                                           .truncation(platform::TruncationMode::tail)
                                           .accessibilityIdentifier("island.player.title")
                                           .layoutPriority(1),
                                       ui::Spacer(0),
                                       LikeButton(island, 11),
                                   });
    ui::View text = ui::VStack(ui::HorizontalAlignment::leading, 0,
                               {
                                   titleRow,
                                   ui::Text(islandPlainText(playerCardSubtitle(track)))
                                       .font(Font::system(11))
                                       .foregroundColor(Color::white().opacity(0.55))
                                       .lineLimit(1)
                                       .truncation(platform::TruncationMode::tail)
                                       .accessibilityIdentifier("island.player.subtitle"),
                                   ui::Spacer(2),
                                   seekBar(island, snapshot),
                               })
                        .frame(ui::Frame{.height = cover, .maxWidth = kInfinity, .alignment = ui::Alignment::leading()});
    ui::View coverRow = ui::HStack(ui::VerticalAlignment::center, 10,
                                   {CoverButton(island, snapshot, track, cover, 12, island->showsPlayerRecord()), text});
    // The tight gap of 4 replaces the scaled one, which would be 16 × 0.85 = 13.6.
    ui::View column = ui::VStack(ui::HorizontalAlignment::center, 6, {coverRow, TransportRow(island, snapshot, 0.85, 4)});
    std::vector<ui::View> row{column};
    // The capsule joins the outer row and not the column, so it can stretch along the cover and
    // the transport buttons together.
    if (sideVolumeOn(*island)) row.push_back(SideVolumeCapsule(island).frame(ui::Frame{.maxHeight = kInfinity}));
    return ui::HStack(ui::VerticalAlignment::center, 8, std::move(row)).accessibilityIdentifier("island.player.card");
}

ui::View NowPlayingPanel(std::shared_ptr<IslandController> island) {
    return ui::Component([island] {
        const auto& current = island->nowPlaying()->current();
        // A player can be current without a track; that case falls through to the notices, just
        // like no player at all.
        if (current && current->track)
            return PlayerCard(island, *current, *current->track).frame(ui::Frame{.maxWidth = kInfinity});
        if (const auto& denied = island->nowPlaying()->deniedPlayer()) return PermissionNotice(*denied);
        return EmptyNotice().frame(ui::Frame{.maxWidth = kInfinity});
    });
}

// Cover, texts and, when asked for, the output list share one row. Opening the list shrinks the
// cover and fades the list in; closing it runs both the other way, with the list kept in the row
// until it has faded.
ui::View BigNowPlaying(std::shared_ptr<IslandController> island) {
    return ui::Component([island] {
        const auto& current = island->nowPlaying()->current();
        if (!current || !current->track) {
            if (const auto& denied = island->nowPlaying()->deniedPlayer()) return PermissionNotice(*denied);
            return EmptyNotice();
        }
        // The copy comes first because the track reference below points into it. Both stay valid
        // for the whole build, whatever happens to the live value.
        const PlaybackSnapshot snapshot = *current;
        const Track& track = *snapshot.track;
        // The list needs the flag and at least one output. If the last output goes away the list
        // closes although the flag stays set, and it would open again with the next output.
        const bool devices = island->showDevices() && !island->audio()->outputs.get().empty();
        const auto ease = ui::Animation::easeOut(0.18);
        // The list takes 190 points and a gap of 22, which is 212 in all. The cover gives back 64
        // of them by going from 196 to 132, so the text loses 148 instead of the full width.
        const double side = ui::animated(devices ? 132.0 : 196.0, ease);
        ui::View text = ui::VStack(ui::HorizontalAlignment::leading, 0,
                                   {
                                       ui::HStack(ui::VerticalAlignment::firstTextBaseline, 8,
                                                  {
                                                      ui::Text(titleOf(track))
                                                          .font(Font::system(22, FontWeight::bold))
                                                          .foregroundColor(Color::white())
                                                          .lineLimit(2)
                                                          .accessibilityIdentifier("island.player.title")
                                                          .layoutPriority(1),
                                                      ui::Spacer(0),
                                                      LikeButton(island, 16),
                                                  }),
                                       ui::Text(islandPlainText(track.artist))
                                           .font(Font::system(15, FontWeight::medium))
                                           .foregroundColor(Color::white().opacity(0.7))
                                           .lineLimit(1)
                                           .padding(ui::Padding{.top = 3}),
                                       ui::Text(islandPlainText(track.album))
                                           .font(Font::system(13))
                                           .foregroundColor(Color::white().opacity(0.45))
                                           .lineLimit(1)
                                           .padding(ui::Padding{.top = 1}),
                                       ui::Spacer(10),
                                       seekBar(island, snapshot),
                                       ui::Spacer(8),
                                       TransportRow(island, snapshot, 1.3),
                                   })
                            .frame(ui::Frame{.maxWidth = kInfinity, .alignment = ui::Alignment::leading()});
        // Both values are asked for on each build with a track, outside the condition below, so
        // they follow the flag even while the list is not in the row. They share the cover's
        // easing, so the three move together.
        const double listOpacity = ui::animated(devices ? 1.0 : 0.0, ease);
        const double listScale = ui::animated(devices ? 1.0 : 0.97, ease);
        // The big page passes false for the record and so shows the square cover, even where the
        // card would show the turning record.
        std::vector<ui::View> row{CoverButton(island, snapshot, track, side, 22, false).frame(side, side), text};
        // While closing, the flag is already false but the opacity is still falling, and this
        // keeps the list in place for the fade. Testing the flag alone would make it vanish at
        // once; below 0.001 it can no longer be seen and leaves the row.
        if (devices || listOpacity > 0.001)
            row.push_back(OutputList(island)
                              .frame(ui::Frame{.width = 190})
                              .scaleEffect(listScale, ui::UnitPoint::trailing())
                              .opacity(listOpacity));
        // Keeps the cover's full height of 196 even while the cover is at 132, so the volume
        // capsule does not change size when the list opens.
        if (sideVolumeOn(*island)) row.push_back(SideVolumeCapsule(island).frame(ui::Frame{.height = 196}));
        return ui::HStack(ui::VerticalAlignment::center, 22, std::move(row))
            .padding(ui::Padding{.top = 8})
            .accessibilityIdentifier("island.player.big");
    });
}

// Pressing shows as a brighter fill, from 0.14 to 0.25 white, while the label and its padding stay
// the same, so the button keeps its size.
ui::ButtonStyle CapsuleButtonStyle() {
    return ui::ButtonStyle{[](const ui::ButtonStyleConfiguration& c) {
        return c.label.font(Font::system(11, FontWeight::semibold))
            .foregroundColor(Color::white())
            .padding(ui::Padding{.horizontal = 12, .vertical = 5})
            .background(Color::white().opacity(c.isPressed ? 0.25 : 0.14), ui::Capsule(platform::RoundedCornerStyle::continuous));
    }};
}

// Grows to the space it is given in both directions, which puts the small column in the middle of
// either page size.
ui::View EmptyNotice() {
    return ui::VStack(ui::HorizontalAlignment::center, 6,
                      {
                          ui::Symbol("music.note").font(Font::system(22, FontWeight::medium)).foregroundColor(Color::white().opacity(0.3)),
                          ui::Text("Nothing playing").font(Font::system(13, FontWeight::semibold)).foregroundColor(Color::white().opacity(0.85)),
                          ui::Text(emptyNoticeHint)
                              .font(Font::system(11))
                              .foregroundColor(Color::white().opacity(0.45))
                              .accessibilityIdentifier("island.notice.empty.hint"),
                      })
        .frame(ui::Frame{.maxWidth = kInfinity, .maxHeight = kInfinity})
        .accessibilityIdentifier("island.notice.empty");
}

// The button just opens the settings and changes nothing in the island. The notice goes once the
// page is built with a current track or without a denied player.
ui::View PermissionNotice(PlayerApp app) {
    return ui::VStack(ui::HorizontalAlignment::center, 8,
                      {
                          ui::Symbol("hand.raised.fill").font(Font::system(18)).foregroundColor(Color::white().opacity(0.4)),
                          ui::Text("Vantor can\u2019t see what " + std::string(displayName(app)) + " is playing")
                              .font(Font::system(13, FontWeight::semibold))
                              .foregroundColor(Color::white().opacity(0.9))
                              .accessibilityIdentifier("island.notice.permission.title"),
                          ui::Text("Allow it in the desktop\u2019s settings \u203a Privacy & Security \u203a Automation.")
                              .font(Font::system(11))
                              .foregroundColor(Color::white().opacity(0.5)),
                          ui::Button(ui::Text("Open Automation Settings"), [] { AutomationPermission::openSystemSettings(); })
                              .buttonStyle(CapsuleButtonStyle())
                              .accessibilityIdentifier("island.notice.permission.open"),
                      })
        .multilineTextAlignment(platform::TextAlignment::center)
        .frame(ui::Frame{.maxWidth = kInfinity, .maxHeight = kInfinity})
        .accessibilityIdentifier("island.notice.permission");
}

}  // namespace tolvin
