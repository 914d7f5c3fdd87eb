/*
 * Builds the controls of the player page as plain functions: each reads the island's features,
 * capabilities and current song when it is called, and returns a view or menu that matches that
 * moment. Clicks and drags travel the other way, through closures that hold the island weakly,
 * into the island's own methods or as a PlayerCommand to its now-playing model. The cover and the
 * transport row both open the menu of PlayerMenuItems on a secondary click. Because state such as
 * liked or shuffled is captured while building, the controls must be built again when it changes.
 */
#include "app/Island/PlayerControls.h"

#include "app/Desktop/CoverDragOut.h"
#include "app/Island/IslandController.h"
#include "app/IslandKit/IslandHeaderRow.h"
#include "app/Island/LiveViews.h"
#include "app/Island/OutputList.h"
#include "app/Island/RecordView.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Media/PlayerScripts.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"
#include "platform/windows/Menu.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

// One test shared by TransportRow, which leaves out its output button when this is true, and by
// both page sizes, which then add the volume capsule. Changing the condition in one of those
// places alone could show both controls or neither.
bool sideVolumeOn(const IslandController& island) {
    return island.features()->isActive(FeatureCatalog::sideVolume) && island.preferences()->showSideVolume();
}

std::string coverHelp(const IslandController& island, const PlaybackSnapshot& snapshot) {
    // The same cases the click runs (IslandController::coverClicked), so the two never disagree.
    if (!island.features()->isActive(FeatureCatalog::coverClicks)) return "Show " + std::string(displayName(snapshot.app));
    // Big counts only while its feature is active too. With the feature off, a big island still
    // gets the "Bigger island" text.
    const bool big = island.isBig() && island.features()->isActive(FeatureCatalog::bigIsland);
    if (!big) return "Bigger island";
    // On a big island the click toggles: from the lyrics page it leads back to the song, and from
    // any other page to the lyrics.
    return island.page() == IslandPage::lyrics ? "Back to the song" : "Lyrics";
}

// Also draws the label of the turning record, which passes half the size as the corner radius to
// get a round picture.
ui::View IslandCoverArt(const platform::ImageRef& image, double size, double cornerRadius) {
    const auto shape = ui::RoundedRectangle(cornerRadius, platform::RoundedCornerStyle::continuous);
    // Scaling to fill keeps the proportions and lets the clip cut what sticks out: a 300 by 200
    // image at size 62 is drawn 93 by 62 and loses 15.5 points on the left and on the right.
    if (image)
        return ui::Image(image, {.resizable = true}).scaledToFill().frame(size, size).clipShape(shape).frame(size, size);
    return shape.fill(Color::white().opacity(0.1))
        .overlay(ui::Symbol("music.note").font(Font::system(size * 0.38, FontWeight::medium)).foregroundColor(Color::white().opacity(0.4)))
        .frame(size, size);
}

// Runs when the menu is opened, not when the page is built, so check marks and capabilities are
// read at that moment, while the player is the one in the snapshot passed in. The items hold the
// island weakly, so an open menu does not keep it alive.
std::shared_ptr<platform::Menu> PlayerMenuItems(std::shared_ptr<IslandController> island, const PlaybackSnapshot& snapshot) {
    auto menu = std::make_shared<platform::Menu>();
    const PlayerCapabilities caps = island->nowPlaying()->capabilities(snapshot.app);
    const bool extrasOn = island->features()->isActive(FeatureCatalog::playerExtras);
    const auto& extras = island->nowPlaying()->extras();
    std::weak_ptr<IslandController> weak = island;
    // The feature is tested again when the item is chosen, since it may have been switched off
    // while the menu was open.
    auto send = [weak](PlayerCommand command) {
        return ui::weakAction(weak, [command](IslandController& self) {
            if (self.features()->isActive(FeatureCatalog::playerExtras)) self.nowPlaying()->send(command);
        });
    };
    if (extrasOn && caps.shuffle) {
        // Without extras the state counts as off, so the item is unchecked and choosing it sends
        // setShuffle(true).
        const bool on = extras && extras->shuffle;
        auto item = platform::MenuItem::make("Shuffle", send(PlayerCommand::setShuffle(!on)));
        item->isChecked = on;
        menu->addItem(item);
    }
    // A player with a single repeat mode offers no choice, so the submenu needs at least two.
    if (extrasOn && caps.repeatModes.size() >= 2) {
        // Without extras the mode is taken as off, which puts the check mark on "Off" if the
        // player lists that mode.
        const RepeatMode mode = extras ? extras->repeatMode : RepeatMode::off;
        auto repeat = platform::MenuItem::make("Repeat");
        repeat->submenu = std::make_shared<platform::Menu>("Repeat");
        for (RepeatMode m : caps.repeatModes) {
            const char* title = m == RepeatMode::off ? "Off" : m == RepeatMode::all ? "All" : "One";
            auto choice = platform::MenuItem::make(title, send(PlayerCommand::setRepeat(m)));
            choice->isChecked = m == mode;
            repeat->submenu->addItem(choice);
        }
        menu->addItem(repeat);
    }
    // Left out when there is no output to list. Choosing it sets the flag that BigNowPlaying reads
    // to place the output list beside the song.
    if (island->features()->isActive(FeatureCatalog::outputSwitcher) && !island->audio()->outputs.peek().empty())
        menu->addItem(platform::MenuItem::make("Sound Output", ui::weakAction(weak, [](IslandController& self) {
            self.setShowDevices(true);
        })));
    menu->addItem(platform::MenuItem::separator());
    menu->addItem(platform::MenuItem::make("Show " + std::string(displayName(snapshot.app)), ui::weakAction(weak, [](IslandController& self) {
        self.nowPlaying()->bringPlayerToFront();
    })));
    return menu;
}

// Joins three inputs on one view: the button's click, a drag that runs alongside it, and the
// context menu. The tooltip and the accessibility label share one text from coverHelp, taken when
// the view is built.
ui::View CoverButton(std::shared_ptr<IslandController> island, const PlaybackSnapshot& snapshot, const Track& track,
                     double size, double cornerRadius, bool asRecord) {
    ui::View label;
    if (asRecord) {
        label = IslandRecordView(island, snapshot.isPlaying(), track.id, size);
    } else {
        const auto& np = *island->nowPlaying();
        // Shadow radius, opacity and offset match those IslandRecordView gives the disc, so cover
        // and record sit alike on the page. At size 62 the radius is about 9.5, at 196 about 30.
        label = ArtworkView(np.artwork(), track.id, size, cornerRadius).shadow(np.tint().opacity(0.35), size / 6.5, 0, 4);
    }
    std::weak_ptr<IslandController> weak = island;
    const std::string help = coverHelp(*island, snapshot);
    auto click = [weak] {
        auto& drag = CoverDragOut::shared();
        // The drag is recognised together with the button, so one press can reach both.
        // CoverDragOut decides from the current media time whether this click still counts.
        if (!drag.acceptsCoverClick(platform::currentClock()->mediaTime())) return;
        if (auto self = weak.lock()) self->coverClicked();
    };
    ui::DragGesture dragOut{
        .minimumDistance = 6,
        .onChanged =
            [weak, size](const ui::DragValue& value) {
                auto& drag = CoverDragOut::shared();
                // No drop handler means nothing takes the cover, so the drag is never begun and
                // its movements are ignored.
                if (!drag.onDrop) return;
                // The first change begins the drag and also moves it, so the lifted cover starts
                // at the pointer; later changes just move it. If the island is gone by then, the
                // drag begins with an empty image.
                if (!drag.isDragging.peek()) {
                    auto self = weak.lock();
                    drag.begin(self ? self->nowPlaying()->artwork() : platform::ImageRef{}, size);
                }
                drag.move(value.locationInScreen);
            },
        .onEnded = [](const ui::DragValue&) { CoverDragOut::shared().finish(); },
    };
    // The menu closure outlives this call and the caller's reference, so it keeps its own copy of
    // the snapshot.
    const PlaybackSnapshot shown = snapshot;
    return ui::Button(label, click)
        .buttonStyle(PressableStyle())
        .simultaneousGesture(dragOut)
        .help(help)
        .accessibility(ui::Accessibility{.label = help, .identifier = "island.cover"})
        .contextMenu(ui::weakAction(weak, [shown](const std::shared_ptr<IslandController>& self) {
            return PlayerMenuItems(self, shown);
        }));
}

// A component of its own, so that each button keeps its own hover state. The label also ends the
// accessibility identifier, which therefore changes with the state, as from
// "island.transport.Play" to "island.transport.Pause".
ui::View TransportButton(std::string systemName, double size, std::string label, std::function<void()> action) {
    return ui::Component([systemName, size, label, action] {
        auto hovered = ui::state<bool>(false);
        // The hover circle is as wide as the frame but taller: at size 10 the frame is 20 by 17
        // and the circle 20 by 20, so it reaches 1.5 points past the top and bottom without making
        // the row higher.
        ui::View body = ui::Symbol(systemName)
                            .font(Font::system(size, FontWeight::semibold))
                            .foregroundColor(Color::white())
                            .contentTransition(ui::ContentTransition::symbolReplace())
                            .frame(size * 2, size * 1.7)
                            .background(ui::Circle().fill(Color::white().opacity(hovered.get() ? 0.12 : 0)).frame(size * 2, size * 2))
                            .contentShape(ui::Circle());
        return ui::Button(body, action)
            .buttonStyle(PressableStyle())
            .onHover(hovered.setter())
            .help(label)
            .accessibility(ui::Accessibility{.label = label, .identifier = "island.transport." + label});
    });
}

ui::View TransportRow(std::shared_ptr<IslandController> island, const PlaybackSnapshot& snapshot, double scale,
                      std::optional<double> spacing) {
    const PlayerCapabilities caps = island->nowPlaying()->capabilities(snapshot.app);
    // A given spacing is used as it is and not scaled: the card passes 4, while the big page
    // passes none and gets 16 × 1.3 = 20.8.
    const double gap = spacing.value_or(16 * scale);
    // A skip interval changes symbols and labels; the commands sent stay previousTrack and
    // nextTrack.
    const bool skips = caps.skipInterval.has_value();
    std::weak_ptr<IslandController> weak = island;
    auto send = [weak](PlayerCommand command) {
        return ui::weakAction(weak, [command](IslandController& self) { self.nowPlaying()->send(command); });
    };
    std::vector<ui::View> buttons{
        TransportButton(skips ? "gobackward.15" : "backward.fill", 13 * scale, skips ? "Back 15 seconds" : "Previous track",
                        send(PlayerCommand::previousTrack())),
        TransportButton(snapshot.isPlaying() ? "pause.fill" : "play.fill", 18 * scale, snapshot.isPlaying() ? "Pause" : "Play",
                        send(PlayerCommand::playPause())),
        TransportButton(skips ? "goforward.15" : "forward.fill", 13 * scale, skips ? "Forward 15 seconds" : "Next track",
                        send(PlayerCommand::nextTrack())),
    };
    if (!sideVolumeOn(*island)) buttons.push_back(OutputButton(island));
    const PlaybackSnapshot shown = snapshot;
    return ui::HStack(ui::VerticalAlignment::center, gap, std::move(buttons))
        .frame(ui::Frame{.maxWidth = platform::kInfinity})
        .contextMenu(ui::weakAction(weak, [shown](const std::shared_ptr<IslandController>& self) {
            return PlayerMenuItems(self, shown);
        }))
        .accessibilityIdentifier("island.transport");
}

ui::View LikeButton(std::shared_ptr<IslandController> island, double size) {
    // The heart needs the extras feature, a current player and that player's ability to like.
    // Callers can place the result without a test, since the empty view stands in otherwise.
    const auto& current = island->nowPlaying()->current();
    if (!island->features()->isActive(FeatureCatalog::playerExtras) || !current ||
        !island->nowPlaying()->capabilities(current->app).like)
        return ui::View();
    const auto& extras = island->nowPlaying()->extras();
    // Unknown counts as not liked, both when there are no extras and when they carry no liked
    // value.
    const bool liked = extras && extras->liked.value_or(false);
    const std::string help = liked ? "Remove from Favourites" : "Add to Favourites";
    ui::View body = ui::Symbol(liked ? "heart.fill" : "heart")
                        .font(Font::system(size, FontWeight::semibold))
                        .foregroundColor(liked ? Color::pink() : Color::white().opacity(0.5))
                        .contentTransition(ui::ContentTransition::symbolReplace())
                        .frame(size * 2, size * 1.6)
                        .contentShape(ui::Rectangle());
    // Sends the opposite of the state drawn, not of the state at the click, so the click does what
    // the tooltip says.
    return ui::Button(body, ui::weakAction(island, [liked](IslandController& self) {
                          self.sendExtra(PlayerCommand::setLiked(!liked));
                      }))
        .buttonStyle(PressableStyle())
        .help(help)
        .accessibility(ui::Accessibility{.label = help, .identifier = "island.like"});
}

}  // namespace tolvin
