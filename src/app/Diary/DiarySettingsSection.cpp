/*
 * Keeps two switches in local state and passes real changes on to the controller through their
 * bindings. On appearing, the card pushes the controller's values through those same bindings, so
 * the equality tests in the setters decide whether anything is sent back. The closures hold the
 * controller weakly and do nothing once it is gone.
 */
#include "app/Diary/DiarySettingsSection.h"

#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/ui/State.h"

namespace tolvin {

using namespace platform::ui;

View DiarySettingsSection::body() const {
    std::weak_ptr<DiaryController> weak = diary;
    return Component([weak] {
        auto enabled = state<bool>(false);
        auto hotKey = state<bool>(true);
        auto diary = weak.lock();
        if (!diary) return View();

        Binding<bool> isOn([enabled] { return enabled.get(); }, [enabled, weak](bool on) {
            // Stops a set that changes nothing from reaching setEnabled().
            if (on == enabled.get()) return;
            enabled.set(on);
            if (auto d = weak.lock()) d->setEnabled(on);
        });
        Binding<bool> keyOn([hotKey] { return hotKey.get(); }, [hotKey, weak](bool on) {
            if (on == hotKey.get()) return;
            hotKey.set(on);
            auto d = weak.lock();
            if (!d) return;
            // Written before applyHotKey(), so the new value is already stored when the key is
            // applied.
            d->defaults()->set(DiaryController::hotKeyKey, platform::PlistValue(on));
            d->applyHotKey();
        });

        std::vector<View> options{
            settingsHelp(settingsRow(tolvin::Toggle(shortcutLabel, keyOn), std::string("keyboard")), "Listening Log shortcut")
                .accessibilityIdentifier("settings.diary.hotKey"),
            settingsRow(tolvin::LabeledContent(Text("Your log"), StyledButton("Open Listening Log", [weak] {
                            auto d = weak.lock();
                            // An inactive diary ignores the click.
                            if (d && d->isActive()) d->window()->show();
                        }).accessibilityIdentifier("settings.diary.open")),
                        std::string("book")),
            CardNote(note, CardNoteTone::plain).accessibilityIdentifier("settings.diary.note"),
        };
        // Set from the controller when shown; a value that differs from the state's first one is a
        // change like any other (the diary re-applies its hot key, the setting is written again).
        return FeatureCard("Listening Log", "A private list of the songs you heard, day by day.", "book.closed",
                           platform::Color::brown(), "now.diary", isOn, std::nullopt, View(),
                           VStack(HorizontalAlignment::leading, 12, std::move(options)))
            .accessibilityIdentifier("settings.diary")
            .onAppear([isOn, keyOn, weak] {
                auto d = weak.lock();
                if (!d) return;
                // With the diary off, false meets the initial false and nothing happens. A stored
                // hot key of false differs from the initial true, so it takes the whole path
                // through the setter.
                isOn.set(d->isActive());
                keyOn.set(d->hotKeyEnabled());
            });
    });
}

}  // namespace tolvin
