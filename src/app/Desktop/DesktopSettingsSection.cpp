/*
 * Builds the two cards of the desktop settings page, each as a component whose body reads the live
 * state and lays out rows from it. Switches and pickers are bindings: the getter reads a value,
 * the setter passes the choice on to the controller, the feature registry or the defaults. Each
 * card's switch shows a local copy of the feature's state, filled when the card appears and
 * refreshed after each toggle from what was really reached, not from what was asked for.
 */
#include "app/Desktop/DesktopSettingsSection.h"

#include "app/Desktop/DesktopSceneController.h"
#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsKit.h"
#include "app/SettingsKit/SettingsThumbnails.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Wallpaper/WallpaperTransition.h"
#include "platform/ui/State.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

using namespace platform::ui;

namespace {

// The component and its handlers hold the controller weakly, so an open settings page does not
// keep it alive. Each handler therefore locks again at the moment it runs and does nothing once
// the controller is gone.
View scenesCard(const std::shared_ptr<DesktopSceneController>& desktop) {
    std::weak_ptr<DesktopSceneController> weak = desktop;
    return Component([weak] {
        auto on = state<bool>(false);
        auto d = weak.lock();
        if (!d) return View();
        // The switch takes its new position from isActive after the call, not from the requested
        // value. If the controller does not become active on a request for true, the switch falls
        // back to off.
        Binding<bool> isOn([on] { return on.get(); }, [on, weak](bool value) {
            auto c = weak.lock();
            if (!c) return;
            c->setEnabled(value);
            on.set(c->isActive());
        });
        // Read with get in the body so that the card follows a change of style; the button further
        // down uses peek, as it needs the value just once, at the click.
        const DesktopSceneStyle style = d->style.get();
        OptionList<DesktopSceneStyle> looks;
        for (DesktopSceneStyle s : DesktopSceneStyles::allCases) looks.push_back({s, std::string(DesktopSceneStyles::title(s))});
        Binding<DesktopSceneStyle> look([weak] { auto c = weak.lock(); return c ? c->style.get() : DesktopSceneStyle::turntable; },
                                        [weak](DesktopSceneStyle s) {
                                            if (auto c = weak.lock()) c->setStyle(s);
                                        });
        // One slot holds one of two buttons, chosen by whether the scene is on the desktop now.
        // The two have different accessibility identifiers, so a lookup by identifier also tells
        // the state.
        const bool showing = d->isShowing.get();
        View place = showing ? StyledButton("Remove from Desktop",
                                            [weak] {
                                                if (auto c = weak.lock()) c->remove();
                                            })
                                   .accessibilityIdentifier("settings.desktop.remove")
                             : StyledButton("Put on Desktop",
                                            [weak] {
                                                auto c = weak.lock();
                                                // With the feature off the click does nothing,
                                                // although the button still looks enabled.
                                                if (!c || !c->isActive()) return;
                                                auto server = platform::WindowServer::sharedPointer();
                                                // The list must be checked before front() below,
                                                // which is undefined on an empty one, as when no
                                                // display is attached.
                                                if (!server || server->screens().empty()) return;
                                                // The scene goes to the first screen in the server's
                                                // list, named by its localized name, with the style
                                                // as it is at the click and not as it was when the
                                                // card was built.
                                                c->show(DesktopPlacement::standard(c->style.peek(), server->screens().front().localizedName),
                                                        true);
                                            })
                                   .accessibilityIdentifier("settings.desktop.put");
        std::vector<View> options{
            SettingsRow("Look", std::nullopt, std::string(DesktopSceneStyles::symbol(style)), View())
                .accessibilityIdentifier("settings.desktop.lookRow"),
            ThumbPicker<DesktopSceneStyle>("Look", looks, look, [](const DesktopSceneStyle& s) { return DesktopStyleThumb(s); })
                .accessibilityIdentifier("settings.desktop.look"),
            CardNote("Drag the cover from the island onto the desktop; click it there for a small player.", CardNoteTone::plain),
            HStack(VerticalAlignment::center, 8, {Spacer(), place, Spacer()}),
        };
        return FeatureCard("Desktop scenes", "The playing song, on your desktop.", "opticaldisc", SettingsInk::blue, "desktop.scenes",
                           isOn, std::nullopt, View(), VStack(HorizontalAlignment::leading, 12, std::move(options)))
            .accessibilityIdentifier("settings.desktop.scenes")
            .onAppear([on, weak] {
                // The state starts as false, so the switch reads off until this runs.
                if (auto c = weak.lock()) on.set(c->isActive());
            });
    });
}

// Shows nothing unless the controller has a wallpaper side with a feature registry. The other
// hooks on that side are optional functions, so each is tested before it is called, and a missing
// one leaves its button without effect or its row empty.
View wallpapersCard(const std::shared_ptr<DesktopSceneController>& desktop) {
    std::weak_ptr<DesktopSceneController> weak = desktop;
    return Component([weak] {
        auto on = state<bool>(false);
        auto transition = state<WallpaperTransitionStyle>(WallpaperTransitionStyle::automatic);
        auto d = weak.lock();
        auto wp = d ? d->wallpapers() : nullptr;
        if (!wp || !wp->features) return View();
        // The engine is started or stopped by what the registry reports after the change. If
        // turning on throws and the feature stays inactive, active is false: stop runs and the
        // switch returns to off.
        Binding<bool> isOn([on] { return on.get(); }, [on, wp](bool value) {
            try {
                wp->features->setEnabled(FeatureCatalog::wallpapers, value);
            } catch (...) {
                // The switch shows what the registry says.
            }
            const bool active = wp->features->isActive(FeatureCatalog::wallpapers);
            if (active && wp->start) wp->start();
            if (!active && wp->stop) wp->stop();
            on.set(active);
        });
        auto defaults = d->defaults();
        // A choice updates the state for the picker and its subtitle, and is written to the
        // defaults at once as the style's raw value. That is the form read back when the card
        // appears.
        Binding<WallpaperTransitionStyle> chosen([transition] { return transition.get(); }, [transition, defaults](WallpaperTransitionStyle s) {
            transition.set(s);
            defaults->set(std::string(WallpaperTransitionStyles::key), platform::PlistValue(std::string(rawValue(s))));
        });
        // Two conditions: the artwork function must be set, and it must return an image. Without a
        // cover the buttons that start from one are disabled, while choosing a photo stays
        // possible.
        const bool hasCover = d->nowPlaying().artwork && d->nowPlaying().artwork() != nullptr;
        const bool applying = wp->isApplying && wp->isApplying();
        // Returns a click handler bound to one kind; calling apply(kind) while the rows are built
        // applies nothing yet.
        auto apply = [wp](CoverWallpaperKind kind) {
            return [wp, kind] {
                if (wp->applyCover) wp->applyCover(kind);
            };
        };
        std::vector<View> coverButtons;
        for (CoverWallpaperKind kind : CoverWallpaperKinds::allCases()) {
            // Painted kinds get rows of their own below, with a description, instead of a short
            // button here.
            if (isPainting(kind)) continue;
            // Every kind that is neither cover nor aura is labelled "Cover Gradient", so a further
            // unpainted kind needs its own case here.
            const char* label = kind == CoverWallpaperKind::cover ? "Cover" : kind == CoverWallpaperKind::aura ? "Cover Aura" : "Cover Gradient";
            coverButtons.push_back(StyledButton(label, apply(kind))
                                       .disabled(applying || !hasCover)
                                       .accessibilityIdentifier("settings.desktop.cover." + std::string(rawValue(kind))));
        }
        OptionList<WallpaperTransitionStyle> styles;
        for (WallpaperTransitionStyle s : WallpaperTransitionStyles::allCases()) styles.push_back({s, std::string(title(s))});
        // Undo is off when there is no canUndo function, when it answers false, or while a
        // wallpaper is being applied. The gallery button passes false to openGallery, the photo
        // row below passes true.
        std::vector<View> undoRow{
            Spacer(),
            StyledButton("Open Scenes\u2026", [wp] { if (wp->openGallery) wp->openGallery(false); })
                .accessibilityIdentifier("settings.desktop.gallery"),
            StyledButton("Undo Wallpaper", [wp] { if (wp->undo) wp->undo(); })
                .disabled(!(wp->canUndo && wp->canUndo()) || applying)
                .accessibilityIdentifier("settings.desktop.undo"),
        };
        // A missing message function and an absent message both come out as nullopt, and then no
        // text is added. A message lands after the buttons but before the closing spacer, so it is
        // centred together with them.
        if (auto message = wp->message ? wp->message() : std::nullopt)
            undoRow.push_back(Text(*message).font(SettingsFont::rowSubtitle).foregroundStyle(SettingsInk::secondary));
        undoRow.push_back(Spacer());
        std::vector<View> options{
            SettingsRow("Wallpaper from the cover", std::nullopt, std::string("photo"), HStack(VerticalAlignment::center, 6, std::move(coverButtons))),
            SettingsRow("Oil paint", std::string("The cover as a thick oil painting on canvas. Takes a few seconds."),
                        std::string("paintbrush.pointed"),
                        StyledButton("Paint Cover", apply(CoverWallpaperKind::oil))
                            .disabled(applying || !hasCover)
                            .accessibilityIdentifier("settings.desktop.paint")),
            wp->paintStyleRows ? wp->paintStyleRows(hasCover) : View(),
            SettingsPicker<WallpaperTransitionStyle>("Change between songs",
                                                     SettingsRowDecor{std::string("wand.and.stars"), std::string(subtitle(transition.get()))},
                                                     styles, chosen)
                .accessibilityIdentifier("settings.desktop.transition"),
            SettingsRow("Your photo", std::string("Paint a photo of yours in any style above. It stays on this computer."),
                        std::string("photo.badge.plus"),
                        StyledButton("Choose Photo\u2026", [wp] { if (wp->openGallery) wp->openGallery(true); })
                            .disabled(applying)
                            .accessibilityIdentifier("settings.desktop.photo")),
            HStack(VerticalAlignment::center, 8, std::move(undoRow)),
            CardNote("Scenes are made on this computer from the cover, your photos or Vantor's own paintings; your photos are never "
                     "uploaded. Undo puts back each screen's previous picture.",
                     CardNoteTone::plain),
        };
        return FeatureCard("Scenes", "A wallpaper from the cover, your photo, or one of Vantor's paintings.", "photo.on.rectangle",
                           SettingsInk::blue, "desktop.wallpapers", isOn, std::nullopt, View(),
                           VStack(HorizontalAlignment::leading, 12, std::move(options)))
            .accessibilityIdentifier("settings.desktop.wallpapers")
            .onAppear([on, transition, wp, defaults] {
                // Sets the states directly and not through the bindings, so showing the card
                // neither starts or stops the engine nor writes the defaults. Until then the card
                // shows the initial values, off and automatic.
                on.set(wp->features->isActive(FeatureCatalog::wallpapers));
                transition.set(WallpaperTransitionStyles::stored(defaults->string(std::string(WallpaperTransitionStyles::key))));
            });
    });
}

}  // namespace

// Any part other than scenes gives the wallpapers card, so a third part would need its own case.
View DesktopSettingsSection::body() const {
    return part == Part::scenes ? scenesCard(desktop) : wallpapersCard(desktop);
}

}  // namespace tolvin
