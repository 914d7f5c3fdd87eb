/*
 * Builds the two lyrics feature cards and ties each card's switch to the defaults key that key()
 * returns. Both builders go through key(), so a change to its rule moves both switches to other
 * stored settings.
 */
#include "app/Extras/ExtrasSettingsSection.h"

#include "app/Lyrics/LyricsTranslator.h"
#include "app/Extras/TranslationSettingsCard.h"
#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/SettingsKit/FeatureCards.h"
#include "core/Features/FeatureCatalog.h"

namespace tolvin {

std::string ExtrasSettingsSection::key(const FeatureID& feature) {
    // The first catalogue entry with this id wins, and its key may have any form.
    for (const auto& d : FeatureCatalog::all())
        if (d.id == feature) return d.defaultsKey;
    // A feature outside the catalogue still gets a stable key: the raw value "demo" gives
    // "feature.demo.enabled".
    return "feature." + feature.rawValue + ".enabled";
}

View LyricTranslationSection() {
    auto enabled = DefaultsSwitches::shared().binding(ExtrasSettingsSection::key(FeatureCatalog::lyricTranslation), true);
    View options = ui::VStack(ui::HorizontalAlignment::leading, 12,
                              {TranslationSettingsCard(LyricsTranslator::shared()), CardNote(ExtrasTexts::translationNote)});
    return FeatureCard("Lyrics translation", ExtrasTexts::translationSummary, "character.bubble", SettingsInk::blue,
                       "lyrics.translation", enabled, std::nullopt, View(), options);
}

View LyricCardSection() {
    auto enabled = DefaultsSwitches::shared().binding(ExtrasSettingsSection::key(FeatureCatalog::lyricCard), true);
    return FeatureCard("Lyric cards", ExtrasTexts::cardSummary, "text.quote", SettingsInk::blue, "lyrics.card", enabled,
                       std::nullopt, View(), CardNote(ExtrasTexts::cardNote));
}

}  // namespace tolvin
