#pragma once
// The Lyrics page below its hero: the live preview card, the looks, the style gallery, the
// backdrops, "Where it shows", the folded "Customise" part and the lyrics stage card. Every part
// edits the stores through its own fields; the section keeps nothing itself. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Settings/LyricsLookRows.h"
#include "core/Lyrics/LyricsGallery.h"

namespace tolvin {

class LyricsScene;
class LyricsRenderer;
class LyricsStageSettings;
class SceneHostView;

// The live sample-song preview: its own scene and host for as long as it is in the tree. It
// draws on the frame clock of its window's screen while the Lyrics page shows.
View LyricsPreview();
// What a preview is made with beyond the window's services: none by default.
struct LyricsPreviewHost {
    // The scene's renderer (empty: the GPU's).
    std::function<std::shared_ptr<LyricsRenderer>()> makeRenderer;
    // Told of each preview host made (tests follow its subscription and frames).
    std::function<void(const std::shared_ptr<SceneHostView>&)> made;
};
extern const ui::EnvironmentKey<LyricsPreviewHost> lyricsPreviewHostKey;

View LyricsPreviewCard();

struct LyricsPresetsSection {
    // The preset named by a modified state: the restore row's text and button title, else none.
    struct Restore {
        std::string note, button;
    };
    static std::optional<Restore> restore(const LyricsPresetState& state);
    static View body();
};
View LyricsPresetTiles(const LyricsPresetState& state, const std::vector<LyricsPreset>& presets);

struct LyricsStyleGallery {
    static std::vector<LyricsStyle> order(LyricsStyle current, bool showAll);
    // Whether a search jump (its anchor and title) opens the collapsed gallery.
    static bool opensFor(const std::string& anchor, const std::string& title, LyricsStyle current);
    static View body();
};

View LyricsBackdropSwatches(bool all);
View LyricsBackdropSection();
View LyricsAllBackdropsSection();

struct LyricsFineTuneSection {
    // The rows' titles in their order for a style on a backdrop.
    static std::vector<std::string> rows(LyricsStyle style, LyricsBackdrop backdrop);
    static View body();
};

struct LyricsSettingsSection {
    LyricsStageSettings& stage;
    std::shared_ptr<Preferences> preferences;
    bool showsStage = true;
    std::function<void()> previewLockScreen;
    bool lockScreenAvailable = true;
    LyricsDisplayRows::Source screens = {};

    View body() const;
};

// The stage card alone.
View LyricsStageCard(LyricsStageSettings& stage);

}  // namespace tolvin
