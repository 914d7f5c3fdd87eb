/*
 * Holds the state of one lyric card and turns it into the LyricCardContent that is drawn. The
 * track, the lines and their times are fixed when the model is made; selection, style and cover
 * change afterwards. The cover arrives late, from a task started by setCover(), and colours are
 * derived from it for each style. content() gathers everything into one value, and the controller
 * compares such values to tell whether its cached PNG still fits. Colours and layouts are cached
 * because content() is called often.
 */
#include "app/Extras/LyricCardModel.h"

#include <cmath>
#include <cstdio>

#include "app/Extras/LyricCardTypesetter.h"
#include "platform/foundation/UserDefaults.h"

namespace tolvin {

namespace {
std::vector<std::string> textsOf(const Lyrics& lyrics) {
    std::vector<std::string> out;
    out.reserve(lyrics.lines.size());
    for (const auto& line : lyrics.lines) out.push_back(line.text);
    return out;
}

// Has one entry per line, so an index into lines also fits times. Lyrics that are not synced get
// empty entries, which leaves their cards without a timestamp.
std::vector<std::optional<double>> timesOf(const Lyrics& lyrics) {
    std::vector<std::optional<double>> out;
    out.reserve(lyrics.lines.size());
    for (const auto& line : lyrics.lines)
        out.push_back(lyrics.kind == LyricsKind::synced ? std::optional<double>(line.start) : std::nullopt);
    return out;
}

// A style that was not stored, or whose name is no longer known, falls back to aura.
LyricCardStyle storedStyle(const platform::UserDefaults& defaults) {
    const auto raw = defaults.string(LyricCardModel::styleKey);
    const auto style = raw ? lyric_card_style::fromRawValue(*raw) : std::nullopt;
    return style.value_or(LyricCardStyle::aura);
}
}  // namespace

std::shared_ptr<LyricCardModel> LyricCardModel::make(Track track, const Lyrics& lyrics, std::optional<double> time,
                                                     platform::ImageRef artwork, Environment environment) {
    auto model = std::make_shared<LyricCardModel>(Private{}, std::move(track), lyrics, time, std::move(environment));
    // Cannot move into the constructor: setCover() uses weak_from_this(), which is empty until a
    // shared_ptr owns the model.
    model->setCover(std::move(artwork));
    return model;
}

// The environment parameter is moved from, so defaults_ is read from the member environment_,
// which therefore has to be declared before it.
LyricCardModel::LyricCardModel(Private, Track track_, const Lyrics& lyrics, std::optional<double> time, Environment environment)
    : track(std::move(track_)),
      lines(textsOf(lyrics)),
      times(timesOf(lyrics)),
      pickable(LyricCardSelection::pickable(lyrics)),
      currentLine(LyricCardSelection::currentLine(lyrics, time)),
      selection(LyricCardSelection::initial(lyrics, time)),
      environment_(std::move(environment)),
      defaults_(environment_.defaults ? environment_.defaults : platform::UserDefaults::standard()) {
    style.set(storedStyle(*defaults_));
}

LyricCardModel::~LyricCardModel() {
    // A pending hint task ends by itself (it holds the model weakly); the cover work is the
    // controller's to cancel, but nothing may land in a model that is gone.
    artTask_.cancel();
}

void LyricCardModel::toggle(int line) {
    auto picked = selection.peek();
    // Works on a copy. The selection itself decides whether the click counts, and the returned
    // change picks the hint: one when it is full, one when the last line has to stay, none
    // otherwise.
    const auto change = picked.toggle(line, pickable);
    selection.set(std::move(picked));
    // Observers hear of every click, whatever it changed.
    selection.notify();
    switch (change) {
        case LyricCardSelection::Change::full: show(fullHint); break;
        case LyricCardSelection::Change::keepsOne: show(keepsOneHint); break;
        default: hide(); break;
    }
}

void LyricCardModel::show(const std::string& text) {
    hint.set(text);
    // The earlier timer has to go, or it would clear this new hint before its time is up.
    hintTask_.cancel();
    std::weak_ptr<LyricCardModel> weak = weak_from_this();
    hintTask_ = platform::spawn(weak, [weak]() -> platform::Task<> {
        co_await platform::sleepFor(hintDuration);
        platform::lockOrEnd(weak)->hint.set(std::nullopt);
    });
}

void LyricCardModel::hide() {
    hintTask_.cancel();
    hint.set(std::nullopt);
}

void LyricCardModel::setStyle(LyricCardStyle newStyle) {
    // Choosing the current style again writes nothing to the defaults.
    if (newStyle == style.peek()) return;
    style.set(newStyle);
    defaults_->set(styleKey, platform::PlistValue(std::string(lyric_card_style::rawValue(newStyle))));
}

void LyricCardModel::setCover(platform::ImageRef image) {
    // Comes first for both paths: the old cover's result must not arrive after the new cover or
    // after a clear.
    artTask_.cancel();
    if (!image) {
        art.set(std::nullopt);
        colorCache_.clear();
        artTask_ = {};
        return;
    }
    // Until the new cover is ready the previous art stays in place, so the card does not flash
    // empty between two covers.
    auto process = environment_.processCover ? environment_.processCover : &LockArt::process;
    std::weak_ptr<LyricCardModel> weak = weak_from_this();
    artTask_ = platform::spawn(weak, [weak, process, image]() -> platform::Task<> {
        LockArt processed = co_await process(image);
        // A cover replaced during processing ends here, before it can overwrite the newer one. The
        // model is locked only after the wait, so processing does not keep a closed card alive.
        platform::checkCancellation();
        auto self = platform::lockOrEnd(weak);
        // The colours are dropped in the same turn, so no card mixes the new cover with old colours.
        self->colorCache_.clear();
        self->art.set(LyricCardArt::make(processed.sharp, processed.blurred, processed.samples));
    });
}

LyricCardColors LyricCardModel::colors(LyricCardStyle forStyle) {
    // The style alone is enough as a key because setCover() empties this cache whenever the art
    // changes.
    if (auto found = colorCache_.find(forStyle); found != colorCache_.end()) return found->second;
    const auto& current = art.peek();
    LyricCardColors made(forStyle, current ? current->samples : std::vector<PaletteColor>{});
    colorCache_.emplace(forStyle, made);
    return made;
}

std::vector<std::string> LyricCardModel::pickedLines() const {
    const auto& texts = lines.get();
    std::vector<std::string> out;
    for (int line : selection.get().lines)
        out.push_back(line >= 0 && std::size_t(line) < texts.size() ? texts[std::size_t(line)] : std::string());
    return out;
}

LyricCardLayout LyricCardModel::layout() {
    const auto picked = pickedLines();
    const auto runStarts = selection.get().runStarts();
    const auto current = style.get();
    // The key holds all that the typesetter is given. Cover and colours are not part of it, so a
    // new cover reuses the layout.
    LayoutKey key{current, std::vector<int>(runStarts.begin(), runStarts.end()), picked};
    if (auto found = layoutCache_.find(key); found != layoutCache_.end()) return found->second;
    auto made = LyricCardTypesetter::layout(picked, runStarts, current);
    // A cache past its limit is emptied as a whole; the layouts still in use are simply made
    // again.
    if (layoutCache_.size() > layoutCacheLimit) layoutCache_.clear();
    layoutCache_.emplace(std::move(key), made);
    return made;
}

LyricCardContent LyricCardModel::content() {
    LyricCardContent c;
    c.style = style.get();
    c.title = track.title;
    c.artist = track.artist;
    c.album = track.album;
    const auto& picked = selection.get().lines;
    if (!picked.empty() && picked.front() >= 0 && std::size_t(picked.front()) < times.size())
        if (const auto& t = times[std::size_t(picked.front())]) c.timestamp = clock(*t);
    c.lines = pickedLines();
    c.runStarts = selection.get().runStarts();
    c.colors = colors(c.style);
    c.art = art.get();
    c.layout = layout();
    return c;
}

std::string LyricCardModel::clock(double seconds) {
    // Clamped before the conversion: NaN and values past the integer range are not numbers to cast.
    const double whole = std::isfinite(seconds) ? std::floor(seconds) : (seconds > 0 ? 1e9 : 0);
    // Times before zero also print 0:00. Minutes are not folded into hours, so 3725 s gives 62:05.
    const long long s = whole <= 0 ? 0 : static_cast<long long>(std::min(whole, 1e12));
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace tolvin
