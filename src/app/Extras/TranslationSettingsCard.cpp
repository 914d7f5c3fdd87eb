/*
 * Builds the two settings views for the second lyric line and the small text and symbol helpers
 * they use. Each view is a component that reads the feature's switch and the translator's settings
 * anew when it is built, and its controls write back through the translator's setters. The
 * components share ownership of the translator, while the bindings and tasks inside them hold it
 * weakly and do nothing once it is gone. The language section also keeps a list of installed
 * languages in its own state, filled from a worker the first time translating applies.
 */
#include "app/Extras/TranslationSettingsCard.h"

#include "app/Extras/ExtrasSettingsSection.h"
#include "app/Lyrics/LyricsTranslator.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsKit.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Task.h"
#include "platform/text/Languages.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace {

// The first preferred language names everything shown here; with an empty preference list the
// names come out in English.
std::string displayLocale() {
    const auto preferred = platform::text::preferredLanguages();
    return preferred.empty() ? std::string("en") : preferred.front();
}

std::string nameOf(const std::string& identifier) {
    // A language the platform cannot name is shown by its identifier, so a row is not left blank
    // for that reason.
    return platform::text::displayName(identifier, displayLocale()).value_or(identifier);
}

View caption(const std::string& text) {
    return ui::Text(text)
        .font(SettingsFont::footnote)
        .foregroundStyle(SettingsInk::secondary)
        .fixedSize(false, true)
        .accessibilityIdentifier("translation.caption");
}

// The row is one accessibility element: it carries the whole label itself and ignores its
// children, so the text is not read twice. The symbol is chosen by statusMark, the words by the
// status.
View statusLine(const LyricsTranslationStatus& status) {
    const StatusMark mark = statusMark(status);
    ui::View symbol = ui::Symbol(mark.symbol).font(SettingsFont::footnote).accessibilityHidden(true);
    switch (mark.tone) {
        case StatusMark::Tone::green: symbol = symbol.foregroundColor(SettingsInk::green); break;
        case StatusMark::Tone::orange: symbol = symbol.foregroundStyle(SettingsInk::orange); break;
        case StatusMark::Tone::secondary: symbol = symbol.foregroundStyle(SettingsInk::secondary); break;
    }
    const std::string label = status.label(displayLocale());
    return ui::HStack(ui::VerticalAlignment::firstTextBaseline, 6,
                      {symbol, ui::Text(label).font(SettingsFont::footnote).foregroundStyle(SettingsInk::secondary).fixedSize(false, true)})
        .accessibility(ui::Accessibility{.label = label, .identifier = "translation.status",
                                         .children = ui::AccessibilityChildren::ignore});
}

bool switchOn() { return DefaultsSwitches::shared().value(translationEnabledKey(), true); }

}  // namespace

const std::string& translationEnabledKey() {
    // Built once and kept in a static, so the returned reference stays valid while the program
    // runs.
    static const std::string key = ExtrasSettingsSection::key(FeatureCatalog::lyricTranslation);
    return key;
}

StatusMark statusMark(const LyricsTranslationStatus& status) {
    using S = LyricsTranslationStatus;
    // The alternatives that are structs must be ruled out first: std::get below throws
    // std::bad_variant_access for anything but a Plain. A new alternative needs its own check
    // above that switch.
    if (std::holds_alternative<S::Ready>(status.value)) return {"checkmark.circle.fill", StatusMark::Tone::green};
    if (std::holds_alternative<S::NotInstalled>(status.value) || std::holds_alternative<S::Unsupported>(status.value) ||
        std::holds_alternative<S::Failed>(status.value))
        return {"exclamationmark.circle.fill", StatusMark::Tone::orange};
    switch (std::get<S::Plain>(status.value)) {
        case S::Plain::notNeeded: return {"checkmark.circle.fill", StatusMark::Tone::green};
        case S::Plain::unknownLanguage:
        case S::Plain::noTranslator: return {"exclamationmark.circle.fill", StatusMark::Tone::orange};
        case S::Plain::working: return {"hourglass", StatusMark::Tone::secondary};
        // These three break out to the neutral dashed circle at the end. The switch has no
        // default, so a compiler can warn when a new Plain value is not handled.
        case S::Plain::off:
        case S::Plain::idle:
        case S::Plain::sameLanguage: break;
    }
    return {"circle.dashed", StatusMark::Tone::secondary};
}

std::string translateCaption(const std::string& target, const std::string& locale) {
    return "Translates into " + platform::text::displayName(target, locale).value_or(target) +
           ". The language is under Customise.";
}

std::vector<std::string> targetRows(const std::vector<std::string>& languages, const std::string& stored) {
    std::vector<std::string> rows = languages;
    // With languages {de, fr}, a stored "nl" gives {nl, de, fr} and a stored "fr" leaves the list
    // as it is. Identifiers are compared exactly, so two spellings of one language make two rows.
    // With no stored target nothing is added.
    if (!stored.empty() && std::find(rows.begin(), rows.end(), stored) == rows.end()) rows.insert(rows.begin(), stored);
    return rows;
}

View TranslationSettingsCard(std::shared_ptr<LyricsTranslator> translator) {
    return ui::Component([translator] {
        std::vector<View> rows;
        // While the feature is off the card is a single caption, without the mode control or the
        // status.
        if (!switchOn()) {
            rows.push_back(caption(TranslationTexts::switchedOff));
        } else {
            // One copy of the settings serves this build, while the bindings below ask the
            // translator again whenever they are read.
            const LyricsTranslationSettings settings = translator->settings();
            OptionList<LyricsTranslationMode> modes;
            for (auto m : lyrics_translation_mode::allCases()) modes.emplace_back(m, lyrics_translation_mode::title(m));
            // The controls keep only this weak reference, so a handler that outlives the card does
            // not hold the translator alive. Once it is gone the mode reads as off and writes are
            // dropped.
            std::weak_ptr<LyricsTranslator> weak = translator;
            rows.push_back(SettingsSegmented("Second line", SettingsRowDecor{"text.below.photo", "Under the lyric playing now."},
                                             modes,
                                             Binding<LyricsTranslationMode>(
                                                 [weak] { auto t = weak.lock(); return t ? t->settings().mode : LyricsTranslationMode::off; },
                                                 [weak](LyricsTranslationMode m) { if (auto t = weak.lock()) t->setMode(m); }))
                               .accessibilityIdentifier("translation.mode"));
            switch (settings.mode) {
                case LyricsTranslationMode::off: rows.push_back(caption(TranslationTexts::offCaption)); break;
                case LyricsTranslationMode::romanize:
                    rows.push_back(settingsHelp(tolvin::Toggle("Plain letters", Binding<bool>(
                                                                            [weak] { auto t = weak.lock(); return t && t->settings().plainLetters; },
                                                                            [weak](bool on) { if (auto t = weak.lock()) t->setPlainLetters(on); })),
                                                "Plain letters")
                                       .accessibilityIdentifier("translation.plainLetters"));
                    rows.push_back(caption(TranslationTexts::romanizeCaption));
                    break;
                case LyricsTranslationMode::translate:
                    // The caption names the resolved target, which takes the preferred languages
                    // into account, not the raw stored one.
                    rows.push_back(caption(translateCaption(settings.resolvedTarget(platform::text::preferredLanguages()), displayLocale())));
                    break;
            }
            if (settings.mode != LyricsTranslationMode::off) rows.push_back(statusLine(translator->status()));
        }
        // Read again outside the branch, because the task below needs the mode even when the
        // switch is off and the rows were never built from it.
        const LyricsTranslationMode mode = translator->settings().mode;
        std::weak_ptr<LyricsTranslator> weak = translator;
        // Languages added meanwhile are tried again each time the card shows and the mode changes.
        return ui::VStack(ui::HorizontalAlignment::leading, 10, std::move(rows))
            .frame(ui::Frame{.maxWidth = platform::kInfinity, .alignment = ui::Alignment::leading()})
            .task("translation.retry." + lyrics_translation_mode::rawValue(mode), [weak, mode]() -> platform::TaskHandle {
                // The mode is part of the task's id, so changing it makes a new task; only the one
                // made for translate asks for a retry.
                if (mode != LyricsTranslationMode::translate) return {};
                if (auto t = weak.lock()) t->retryUnavailable();
                return {};
            });
    });
}

View LyricsTranslationLanguageSection(std::shared_ptr<LyricsTranslator> translator) {
    return ui::Component([translator] {
        // Empty until the listing arrives, and kept across rebuilds so that the listing is not
        // repeated for each one.
        auto languages = ui::state(std::vector<std::string>{});
        const bool on = switchOn();
        const LyricsTranslationSettings settings = translator->settings();
        // The stored target has an effect only under both conditions; otherwise the picker is
        // disabled and no languages are listed.
        const bool applies = on && settings.mode == LyricsTranslationMode::translate;

        OptionList<std::string> rows;
        // Resolved from the standard settings, not the stored ones, so this row keeps naming the
        // system's language whatever target is picked.
        const std::string system = LyricsTranslationSettings::standard().resolvedTarget(platform::text::preferredLanguages());
        rows.emplace_back("", "System language (" + nameOf(system) + ")");
        // Before the listing arrives the list is empty, but targetRows still adds a stored target,
        // so the picker has a row for the current choice.
        const auto targets = targetRows(languages.get(), settings.target);
        for (const auto& id : targets) rows.emplace_back(id, nameOf(id));
        std::vector<std::size_t> dividers;
        // Index 1 sets the system row apart from the languages; with no languages there is nothing
        // to divide.
        if (!targets.empty()) dividers.push_back(1);

        std::weak_ptr<LyricsTranslator> weak = translator;
        const std::string stored = settings.target;
        // The picker works with positions. Both callbacks capture their own copy of rows, so an
        // index means the same row as in the labels built with it, even if the listing changes the
        // rows later.
        View picker = SettingsPickerIndexed(
                          "Translate into", std::nullopt, kitdetail::labels(rows),
                          [rows, stored] { return kitdetail::indexOf(rows, stored); },
                          [rows, weak](std::size_t i) {
                              // The bounds check comes before the lookup, so an index outside the
                              // captured rows changes nothing.
                              if (auto t = weak.lock(); t && i < rows.size()) t->setTarget(rows[i].first);
                          },
                          dividers)
                          .disabled(!applies)
                          .accessibilityIdentifier("translation.target");
        const std::string footnote = applies ? std::string(TranslationTexts::footnote)
                                             : std::string(TranslationTexts::footnoteWhenNotTranslating) + TranslationTexts::footnote;
        View section = SettingsSection("Translation language", footnote, {picker});
        // Taken while the view is built: the task sees whether the list was empty then, not when
        // it runs.
        const bool empty = languages.get().empty();
        return settingsAnchor(section, "lyrics.translation.language")
            .task(std::string("translation.languages.") + (applies ? "on" : "off"), [applies, empty, languages]() -> platform::TaskHandle {
                // A filled list is not fetched again. A listing that found nothing leaves it
                // empty, so the next run of the task asks once more.
                if (!applies || !empty) return {};
                return platform::spawn([languages]() -> platform::Task<void> {
                    // The languages are listed on the worker pool to keep that work off the main
                    // thread; the coroutine awaits the result and then puts it into the section's
                    // state.
                    auto listing = platform::onQueue(platform::WorkerPool::shared(), [] {
                        return LyricsTranslator::targetLanguages(*ApertiumBackend::system());
                    });
                    std::vector<std::string> found = co_await listing;
                    languages.set(std::move(found));
                });
            });
    });
}

}  // namespace tolvin
