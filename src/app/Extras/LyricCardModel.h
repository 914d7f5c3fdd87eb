#pragma once
// The state behind one open lyric card window: the song, its lines with their times, which
// lines may be picked and which are, the look, the prepared cover, a short-lived hint, and the
// caches of colours and layouts that `content` draws from. Main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/Extras/LyricCardView.h"
#include "app/Lock/LockArt.h"
#include "core/Extras/LyricCardSelection.h"
#include "core/Lyrics/Lyrics.h"
#include "core/Media/PlaybackModel.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace platform {
class UserDefaults;
}

namespace tolvin {

class LyricCardModel : public std::enable_shared_from_this<LyricCardModel> {
public:
    static constexpr const char* styleKey = "lyricCard.style";
    static constexpr double hintDuration = 2.4;
    static constexpr std::size_t layoutCacheLimit = 64;
    static constexpr const char* fullHint = "A card holds up to four lines";
    static constexpr const char* keepsOneHint = "A card needs at least one line";

    struct Environment {
        std::shared_ptr<platform::UserDefaults> defaults;                            // the standard defaults when null
        std::function<platform::Task<LockArt>(platform::ImageRef)> processCover;  // LockArt::process when empty
    };

    // `time`: the lyrics time of the playing position, nudge included; `artwork`: the cover when
    // it belongs to this song.
    static std::shared_ptr<LyricCardModel> make(Track track, const Lyrics& lyrics, std::optional<double> time,
                                                platform::ImageRef artwork, Environment environment = {});

    const Track track;
    platform::Observable<std::vector<std::string>> lines;
    const std::vector<std::optional<double>> times;
    const std::vector<int> pickable;
    const std::optional<int> currentLine;
    platform::Observable<LyricCardSelection> selection;
    platform::Observable<LyricCardStyle> style;
    // A new prepared cover always notifies, even one equal by id.
    struct NeverEqual {
        bool operator()(const std::optional<LyricCardArt>&, const std::optional<LyricCardArt>&) const { return false; }
    };
    platform::Observable<std::optional<LyricCardArt>, NeverEqual> art;
    platform::Observable<std::optional<std::string>> hint;

    // The last encoded image and the content it shows; the export reads and replaces it.
    struct EncodedCard {
        LyricCardContent content;
        std::vector<std::uint8_t> data;
    };
    std::optional<EncodedCard> pngCache;

    void toggle(int line);
    void setStyle(LyricCardStyle style);
    // Starts preparing a new cover (null drops the cover and its colours).
    void setCover(platform::ImageRef image);
    // While a cover is being prepared, its task (the export waits for it).
    const platform::TaskHandle& artTask() const { return artTask_; }
    bool isPreparingArt() const { return artTask_ && !artTask_.isFinished(); }

    LyricCardColors colors(LyricCardStyle style);
    std::vector<std::string> pickedLines() const;
    LyricCardLayout layout();
    LyricCardContent content();

    // "%d:%02d" of whole seconds (negative and NaN give 0:00); hours stay in the minutes.
    static std::string clock(double seconds);

    std::size_t layoutCacheSize() const { return layoutCache_.size(); }
    std::size_t colorCacheSize() const { return colorCache_.size(); }

    struct Private {};
    LyricCardModel(Private, Track track, const Lyrics& lyrics, std::optional<double> time, Environment environment);
    ~LyricCardModel();

private:
    void show(const std::string& text);
    void hide();

    // The inputs of a layout as values: a text that holds a separator cannot pass for two lines.
    using LayoutKey = std::tuple<LyricCardStyle, std::vector<int>, std::vector<std::string>>;

    Environment environment_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::TaskHandle hintTask_;
    platform::TaskHandle artTask_;
    std::map<LyricCardStyle, LyricCardColors> colorCache_;
    std::map<LayoutKey, LyricCardLayout> layoutCache_;
};

}  // namespace tolvin
