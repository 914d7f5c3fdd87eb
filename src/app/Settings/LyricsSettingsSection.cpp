/*
 * Builds the Lyrics settings page as a column of cards and sections, with the folded Customise
 * part inside it. The parts never call each other to pass on a change: they meet in the look
 * fields and the lyrics stores. A click on a style or backdrop tile sets its field, and the
 * gallery, the swatches and the fine-tune rows work out what they show from those same fields when
 * they build. The preview alone has a life cycle: it may first wait for a GPU device, then makes
 * its scene and host once, and from then on follows the view's size and window.
 */
#include "app/Settings/LyricsSettingsSection.h"

#include <algorithm>

#include "app/Lyrics/LyricsTranslator.h"
#include "app/Extras/TranslationSettingsCard.h"
#include "app/Headphones/HeadphoneModelView.h"
#include "app/Lyrics/LyricsGalleryViews.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsStageSettings.h"
#include "app/Lyrics/SceneHostView.h"
#include "app/Rendering/ShaderLibrary.h"
#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/ui/Kit.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/LazyGrid.h"
#include "platform/windows/Window.h"

namespace tolvin {

using namespace platform::ui;
using platform::Color;
using platform::Size;

// Both functions are empty in this default, so without an override the scene keeps its own choice
// of renderer and nobody is told of the host.
const EnvironmentKey<LyricsPreviewHost> lyricsPreviewHostKey{LyricsPreviewHost{}};

namespace {

// Finds the environment of the build in progress. When there is none the shared empty one stands
// in, so a lookup still has an object to ask. Callbacks that run after the build must not come
// back here: the callers copy out what their handlers need first.
const Environment& env() {
    static const Environment empty;
    const Environment* e = platform::ui::detail::buildEnvironment();
    return e ? *e : empty;
}

// A grid of adaptive columns exactly one tile wide, leading, rows `rowSpacing` apart.
template <typename Item, typename Key, typename Make>
View tileGrid(const std::vector<Item>& items, double tile, double columnSpacing, double rowSpacing, Key key, Make make) {
    // Minimum and maximum are both the tile's width, so a column cannot stretch and spare width
    // stays at the trailing side: four 80-wide tiles with gaps of 8 take 344, whatever the card
    // offers. `key` must give a different value for each item, since the grid tells its cells
    // apart by it.
    return LazyVGrid({GridItem::adaptive(tile, tile, columnSpacing, Alignment::top())}, items, key, make,
                     LazyGridOptions{.alignment = HorizontalAlignment::leading, .spacing = rowSpacing})
        .padding(Padding{.vertical = 2});
}

// The device being started for a preview, held until the preview's surface holds it.
struct DeviceWait {
    // Set once the worker has answered, even if the device it brought is null. Testing this and
    // not the pointer keeps a start that gave nothing from being waited for without end.
    bool done = false;
    std::shared_ptr<platform::gpu::Device> device;
};

// Holds the preview's scene and host for the life of the view.
struct PreviewParts {
    // The view's state slot and the closure that lays the host out share these parts; the appear
    // and disappear handlers hold them weakly. When the last owner lets go, the destructor stops
    // the host before the members are released.
    std::shared_ptr<LyricsScene> scene;
    std::shared_ptr<SceneHostView> host;
    ~PreviewParts() {
        if (host) host->stop();
    }
};

}  // namespace

// --- Preview ----------------------------------------------------------------------------------

View LyricsPreview() {
    // Goes through up to three stages over successive builds: an empty view while the device
    // starts, one build that makes the scene and host, and later builds that reuse them from the
    // slot. If the device is at hand already, the first build goes straight to making them.
    return Component([] {
        const Environment& e = env();
        auto slot = state<std::shared_ptr<PreviewParts>>(nullptr);
        // The first preview of the process starts the GPU driver: that happens on a worker, and
        // the page is built and shown meanwhile; the scene comes once the device is there. The
        // driver's start waits for the stills this pass started painting (it asks a turn later,
        // once every tile of the pass has been built): the tiles fill first and the start does
        // not slow them.
        auto device = state<std::shared_ptr<const DeviceWait>>(nullptr);
        // Waits only if there are no parts yet, no answer has come and the process has no device.
        // The first such build finds no wait object and starts one; a rebuild meanwhile finds it
        // with `done` false and just returns the empty view; the build after the answer finds
        // `done` true and goes on below.
        if (!slot.get() && !(device.get() && device.get()->done) && !ShaderLibrary::deviceAtHand()) {
            if (!device.get()) {
                // Stored before the start is queued, so a rebuild in between sees a wait under way
                // and does not queue a second start.
                device.set(std::make_shared<const DeviceWait>());
                auto start = [device] {
                    platform::WorkerPool::shared().async([device] {
                        auto made = ShaderLibrary::device();
                        // The answer goes back to the main loop because view state belongs to the
                        // main thread. The stored wait is const, so it is replaced by a new object
                        // and not changed in place.
                        platform::RunLoop::main().post(
                            [device, made] { device.set(std::make_shared<const DeviceWait>(DeviceWait{true, made})); });
                    });
                };
                platform::RunLoop::main().post([start] { LyricsStillCache::shared().whenIdle(start); });
            }
            return View();
        }
        // Runs once for the life of the view's state. Settings read inside this block, such as the
        // host override, are therefore fixed when the preview is made; a later change to them does
        // not reach a scene that already exists.
        if (!slot.get()) {
            const LyricsPageStores stores = e.get(lyricsPageStoresKey);
            const HeadphoneModelHost& gpu = e.get(headphoneModelHostKey);
            LyricsScene::Environment sceneEnv;
            // The scene is given the addresses of these stores, not the stores themselves, so both
            // must outlive it.
            sceneEnv.looks = &stores.lookStore();
            sceneEnv.effects = &stores.effectsStore();
            const LyricsPreviewHost& previewHost = e.get(lyricsPreviewHostKey);
            // Assigned only when there is an override, so that an empty function does not replace
            // the scene environment's own default.
            if (previewHost.makeRenderer) sceneEnv.makeRenderer = previewHost.makeRenderer;
            auto parts = std::make_shared<PreviewParts>();
            parts->scene = LyricsScene::make(nullptr, nullptr, FeatureCatalog::lockLyrics, true, sceneEnv);
            parts->host = SceneHostView::make(parts->scene, "lyrics-preview", 60, FrameRole::interactive, SettingsPage::lyrics,
                                              gpu.frames ? gpu.frames() : nullptr);
            parts->host->contentInsets = {0.08, 0.06, 0.08, 0.06};
            // The host is made from this scene, and the scene keeps the callback. A strong capture
            // here would let the scene hold the host, which could keep both alive after the parts
            // are gone.
            std::weak_ptr<SceneHostView> weakHost = parts->host;
            parts->scene->onChange = [weakHost] {
                // A scene change asks for a frame through the host's subscription. Without a host
                // or a subscription there is nothing to wake, and the change is passed over.
                if (auto h = weakHost.lock(); h && h->subscription()) h->subscription()->poke();
            };
            if (previewHost.made) previewHost.made(parts->host);
            // From here the filled slot is what keeps the waiting branch above from running again,
            // which is why the wait itself can be cleared.
            slot.set(parts);
            device.set(nullptr);  // the host's surface holds it now
        }
        auto parts = slot.get();
        // A copy and not a reference, because the appear handler uses it after this build has
        // ended.
        const HeadphoneModelHost gpu = e.get(headphoneModelHostKey);
        std::weak_ptr<PreviewParts> weak = parts;
        return GeometryReader([parts](const GeometryProxy& p) {
                   // Lays out only when the size differs from the last one, so a rebuild at the
                   // same size costs no layout. The count covers the very first pass: a host whose
                   // starting rectangle already equals the offered size would otherwise never be
                   // laid out.
                   if (!(Size(p.size) == parts->host->contentRect().size) || parts->host->layoutCount() == 0) parts->host->layout(p.size);
                   return parts->host->view();
               })
            .onAppear([weak, gpu] {
                // The host joins the window when the view appears and leaves it when the view
                // goes, while the parts may live on in the slot and be shown again. If no window
                // function was supplied, the host stays without a window.
                auto parts = weak.lock();
                if (parts && gpu.window) parts->host->moveToWindow(gpu.window());
            })
            .onDisappear([weak] {
                if (auto parts = weak.lock()) parts->host->moveToWindow(nullptr);
            });
    });
}

View LyricsPreviewCard() {
    // Equal minimum and maximum heights hold the card at 120 even while the preview is still an
    // empty view, so the page below does not move when the scene arrives. The drawn words are
    // hidden from accessibility, and the one label speaks for them.
    return settingsAnchor(SettingsCard({LyricsPreview()
                                            .frame(Frame{.maxWidth = platform::kInfinity, .minHeight = 120, .maxHeight = 120})
                                            .clipShape(RoundedRectangle(10, platform::RoundedCornerStyle::continuous))
                                            .accessibility({.label = "Lyrics preview, playing a short sample song",
                                                            .identifier = "lyrics.preview",
                                                            .children = AccessibilityChildren::ignore})},
                                       true),
                          "lyrics.look");
}

// --- Presets -----------------------------------------------------------------------------------

std::optional<LyricsPresetsSection::Restore> LyricsPresetsSection::restore(const LyricsPresetState& state) {
    // Only a modified preset has something to go back to; an untouched preset and a custom look
    // both give none. For a preset titled "A" the result is the note "A, changed" and the button
    // "Restore A".
    if (state.kind != LyricsPresetState::Kind::modified) return std::nullopt;
    for (const auto& p : LyricsPreset::all())
        if (p.id == state.id) return Restore{p.title + ", changed", "Restore " + p.title};
    // The state names a preset that is not in the list, so there is no title to show and no row is
    // offered.
    return std::nullopt;
}

View LyricsPresetTiles(const LyricsPresetState& state, const std::vector<LyricsPreset>& presets) {
    // The tile actions keep this plain pointer and use it on a later click, so the store must
    // outlive the tiles.
    LyricsPresetStore* store = &currentLyricsStores().presetStore();
    return tileGrid(presets, 80, 8, 8, [](const LyricsPreset& p) { return p.id; },
                    [state, store](const LyricsPreset& p) {
                        // A modified preset still counts as the chosen one. With the state
                        // modified from preset "a", tile "a" is marked both chosen and changed and
                        // the others neither; with a custom look no tile is marked, whatever id
                        // the state carries.
                        const bool mine = state.kind != LyricsPresetState::Kind::custom && state.id == p.id;
                        return LyricsTile(p.title, Size{80, 48}, mine, mine && state.isModified(), p.mood, "lyrics.preset." + p.id,
                                          [store, p] { store->apply(p); },
                                          LyricsStillView(LyricsStillCache::Kind::styleOn(p.style, p.backdrop), Size{80, 48}));
                    });
}

View LyricsPresetsSection::body() {
    return Component([] {
        LyricsPresetStore* store = &currentLyricsStores().presetStore();
        auto slot = state<std::shared_ptr<LyricsPresetStateField>>(nullptr);
        // The field is made on the first build and kept in the slot, so later builds read the same
        // one and do not make another for the store.
        if (!slot.get()) slot.set(LyricsPresetStateField::make(*store));
        const LyricsPresetState st = slot.get()->state();
        std::vector<View> content{LyricsPresetTiles(st, LyricsPreset::all())};
        // The note and its button join the tiles only while a preset is modified. Restoring goes
        // through the store, and the row is gone once the state no longer says modified.
        if (auto r = restore(st))
            content.push_back(HStack(VerticalAlignment::center, 8,
                                     {Text(r->note).font(SettingsFont::rowSubtitle).foregroundStyle(InkStyle{0.56, 0.56}),
                                      Spacer(8),
                                      StyledButton(r->button, [store] { store->restore(); }).accessibilityIdentifier("lyrics.preset.restore")}));
        return settingsAnchor(SettingsSection(std::string("Looks"),
                                              std::string("One click sets the style, backdrop, type and effects together. Your colours stay as they are."),
                                              {VStack(HorizontalAlignment::leading, 8, std::move(content))}),
                              "lyrics.presets");
    });
}

// --- Style gallery ----------------------------------------------------------------------------------

std::vector<LyricsStyle> LyricsStyleGallery::order(LyricsStyle current, bool showAll) {
    // The collapsed list depends on the current style, so it has to be worked out again whenever
    // the style changes; the full order does not.
    return showAll ? LyricsGallery::styleOrder() : LyricsGallery::collapsedStyles(current);
}

bool LyricsStyleGallery::opensFor(const std::string& anchor, const std::string& title, LyricsStyle current) {
    if (anchor != "lyrics.styles") return false;
    for (LyricsStyle s : lyrics_style::allCases()) {
        const std::string t = lyrics_style::title(s);
        // A prefix test: the jump's title has to begin with the style's title, so "Abc, style"
        // would match a style titled "Abc". The first match in the order of all cases decides,
        // which matters if one style's title begins another's.
        if (title.rfind(t, 0) != 0) continue;
        const auto shown = LyricsGallery::collapsedStyles(current);
        // Opens only for a style the collapsed gallery leaves out. If its tile is showing already,
        // the gallery stays as it is.
        return std::find(shown.begin(), shown.end(), s) == shown.end();
    }
    // The jump went to this section without naming a style, so there is no hidden tile to bring
    // out.
    return false;
}

View LyricsStyleGallery::body() {
    return Component([] {
        auto style = lookFieldState(LookKeys::style());
        auto backdrop = lookFieldState(LookKeys::backdrop());
        auto showAll = state<bool>(false);
        const Environment& e = env();
        std::weak_ptr<SettingsNavigator> navigator = e.get(settingsNavigatorKey);
        const bool reduceMotion = e.reduceMotion;
        const LyricsStyle current = style->value();
        const LyricsBackdrop on = backdrop->value();
        const bool all = showAll.get();
        const auto styles = order(current, all);
        // Reads the jump and the style when it is called, not when it was built, so it judges the
        // latest of both. It only ever opens the gallery; a jump to a style already in view does
        // not fold it again.
        auto openForJump = [navigator, style, showAll] {
            auto nav = navigator.lock();
            if (!nav || !nav->lastJump.peek()) return;
            const auto& jump = *nav->lastJump.peek();
            if (opensFor(jump.anchor, jump.title, style->value())) showAll.set(true);
        };
        auto toggle = [showAll, reduceMotion] {
            if (reduceMotion) showAll.set(!showAll.get());
            else withAnimation(SettingsMotion::disclose, [&] { showAll.set(!showAll.get()); });
        };
        // The styles, then the more tile.
        std::vector<std::optional<LyricsStyle>> cells(styles.begin(), styles.end());
        // The empty entry stands for the more tile and gets the key "more" in the grid, so no
        // style's raw value may be that word.
        cells.push_back(std::nullopt);
        // Counted from the styles and not from the cells, which hold one entry more. With 12
        // styles in the full order and 8 shown it is 4; with all shown it is 0.
        const long long hidden = static_cast<long long>(LyricsGallery::styleOrder().size() - styles.size());
        View grid = tileGrid(
            cells, 106, 10, 8, [](const std::optional<LyricsStyle>& s) { return s ? lyrics_style::rawValue(*s) : std::string("more"); },
            [=](const std::optional<LyricsStyle>& s) {
                if (!s)
                    return LyricsTile(all ? "Fewer styles" : "More styles", Size{106, 63}, false, false, std::nullopt, "lyrics.styles.more",
                                      toggle, LyricsMoreTileFace(hidden, all));
                const LyricsStyle st = *s;
                // The still is painted with the tile's style on the backdrop in use, so choosing
                // another backdrop changes the picture on each style tile.
                return LyricsTile(lyrics_style::title(st), Size{106, 63}, st == current, false, std::nullopt,
                                  "lyrics.style." + lyrics_style::rawValue(st), [style, st] { style->set(st); },
                                  LyricsStillView(LyricsStillCache::Kind::styleOn(st, on), Size{106, 63}));
            });
        auto nav = navigator.lock();
        // The jump count goes into the task's key below, so a new jump gives a new key and the
        // task runs again. The -1 stands for having no navigator.
        const long jumps = nav ? nav->jumps.get() : -1;
        return settingsAnchor(SettingsSection(std::string("Style"), std::string("Every tile plays the same line on your backdrop."), {grid}),
                              "lyrics.styles")
            .onAppear([navigator, openForJump] {
                // Covers a jump that brought the gallery on screen: its count is already in place
                // by then, and the task below skips the first count it finds. The highlight tells
                // such a jump from an ordinary visit to the page.
                auto nav = navigator.lock();
                if (nav && nav->highlighted.peek() == std::optional<std::string>("lyrics.styles")) openForJump();
            })
            .task("lyrics.styles.jumps:" + std::to_string(jumps), [openForJump, jumps, seen = state<std::optional<long>>(std::nullopt)] {
                // Not for the count found when the gallery first appears.
                if (seen.get() && *seen.get() != jumps) openForJump();
                // Kept after the comparison, for the next run. If the gallery appears at count 3,
                // that run only stores 3; a jump to 4 then differs, so the gallery may open, and 4
                // is stored.
                seen.set(jumps);
                return platform::TaskHandle();
            });
    });
}

// --- Backdrops ---------------------------------------------------------------------------------------

View LyricsBackdropSwatches(bool all) {
    return Component([all] {
        auto backdrop = lookFieldState(LookKeys::backdrop());
        const LyricsBackdrop current = backdrop->value();
        // The short list depends on the current backdrop, the full one does not. Both read and set
        // the same field, so a choice made in one is marked in the other if it is listed there.
        const auto list = all ? lyrics_backdrop::allCases() : LyricsGallery::backdropSwatches(current);
        return tileGrid(list, 60, 10, 8, [](LyricsBackdrop b) { return lyrics_backdrop::rawValue(b); },
                        [=](LyricsBackdrop b) {
                            // The page can hold both lists at once, so the full one puts "all."
                            // into its identifiers; without it the same backdrop would have one
                            // identifier twice.
                            return LyricsTile(lyrics_backdrop::title(b), Size{60, 36}, b == current, false, std::nullopt,
                                              std::string("lyrics.backdrop.") + (all ? "all." : "") + lyrics_backdrop::rawValue(b),
                                              [backdrop, b] { backdrop->set(b); },
                                              LyricsStillView(LyricsStillCache::Kind::backdropAlone(b), Size{60, 36}));
                        });
    });
}

View LyricsBackdropSection() {
    return EnvironmentReader([](const Environment& e) {
        LyricsEffectsStore& effects = e.get(lyricsPageStoresKey).effectsStore();
        return settingsAnchor(SettingsSection(std::string("Backdrop"), std::string("What sits behind the words. The others are under Customise."),
                                              {LyricsFlowingColoursRow(effects), LyricsGlassRow(effects), LyricsBackdropSwatches(false)}),
                              "lyrics.backdrops");
    });
}

View LyricsAllBackdropsSection() { return SettingsSection(std::string("All backdrops"), std::nullopt, {LyricsBackdropSwatches(true)}); }

// --- Fine-tune ------------------------------------------------------------------------------------------

namespace {

struct FineTuneRow {
    LyricsFineTune control;
    const char* title;
};
// The section's order: the tear before the cover inside the words.
const FineTuneRow kFineTuneRows[] = {{LyricsFineTune::lens, "Lens"},
                                     {LyricsFineTune::scatter, "Scatter"},
                                     {LyricsFineTune::lean, "Lean"},
                                     {LyricsFineTune::glyphs, "Glyphs beside the words"},
                                     {LyricsFineTune::sliceTear, "Tear in large words"},
                                     {LyricsFineTune::coverInWords, "Cover inside the words"},
                                     {LyricsFineTune::plate, "Cover-colour pane behind the words"},
                                     {LyricsFineTune::frameGlow, "Glow round the frame"}};

// The closures copy the title because the reference may be to a temporary: the section passes a C
// string, and the std::string made from it is gone after the call. Only the frame glow row uses
// the effects store; the others work on look fields.
View fineTuneRow(LyricsFineTune control, const std::string& title, LyricsEffectsStore& effects) {
    switch (control) {
        case LyricsFineTune::lens: return IsolatedRow(title, [title] { return LookSlider::make(title, LookKeys::lens()); });
        case LyricsFineTune::scatter: return IsolatedRow(title, [title] { return LookSlider::make(title, LookKeys::scatter()); });
        case LyricsFineTune::lean: return IsolatedRow(title, [title] { return LookSlider::make(title, LookKeys::lean()); });
        case LyricsFineTune::glyphs: return IsolatedRow(title, [] { return LookGlyphsPicker(); });
        case LyricsFineTune::sliceTear: return IsolatedRow(title, [title] { return LookToggle(title, LookKeys::sliceTear()); });
        case LyricsFineTune::coverInWords: return IsolatedRow(title, [title] { return LookToggle(title, LookKeys::coverInWords()); });
        case LyricsFineTune::plate: return IsolatedRow(title, [title] { return LookToggle(title, LookKeys::plate()); });
        case LyricsFineTune::frameGlow: return LyricsFrameGlowRow(effects);
    }
    return View();
}

}  // namespace

// Gives the titles without building views, by the same table and filter as the section. The result
// follows the table's order, not the order in which the visible controls are listed.
std::vector<std::string> LyricsFineTuneSection::rows(LyricsStyle style, LyricsBackdrop backdrop) {
    const auto visible = lyrics_fine_tune::visible(style, backdrop);
    std::vector<std::string> out;
    for (const auto& r : kFineTuneRows)
        if (std::find(visible.begin(), visible.end(), r.control) != visible.end()) out.push_back(r.title);
    return out;
}

View LyricsFineTuneSection::body() {
    return Component([] {
        auto style = lookFieldState(LookKeys::style());
        auto backdrop = lookFieldState(LookKeys::backdrop());
        LyricsEffectsStore& effects = currentLyricsStores().effectsStore();
        const auto visible = lyrics_fine_tune::visible(style->value(), backdrop->value());
        std::vector<View> rows;
        // Which rows stay depends on the style and the backdrop together. Each row gets its
        // control's raw value as its id, so it keeps its identity when rows before it come or go
        // and its position shifts.
        for (const auto& r : kFineTuneRows)
            if (std::find(visible.begin(), visible.end(), r.control) != visible.end())
                rows.push_back(fineTuneRow(r.control, r.title, effects).id(lyrics_fine_tune::rawValue(r.control)));
        return SettingsSection(std::string("Fine-tune"), std::string("Scatter moves words away from the middle; lean tilts them."), std::move(rows));
    });
}

// --- Stage card and the section -------------------------------------------------------------------------

View LyricsStageCard(LyricsStageSettings& stage) {
    // The bindings below keep this pointer after the function returns, so the stage settings must
    // outlive the card. They read and write the settings directly, and the card holds no copy of a
    // value.
    LyricsStageSettings* s = &stage;
    OptionList<LyricsStagePresentation> opens{{LyricsStagePresentation::fullScreen, "Full screen"}, {LyricsStagePresentation::window, "Window"}};
    // The shortcut in the first row is plain text with no binding behind it, so it has to be kept
    // in step by hand with the keys that open the stage.
    View options = VStack(
        HorizontalAlignment::leading, 0,
        {settingsHelp(settingsRow(tolvin::LabeledContent(Text("Open or close"),
                                                         Text("Ctrl+Alt+Super+L")
                                                             .font(platform::Font::system(13, platform::FontWeight::regular, platform::FontDesign::monospaced))
                                                             .foregroundStyle(InkStyle{0.56, 0.56})),
                                  std::string("keyboard")),
                      "Open or close"),
         SettingsPicker("Opens as", SettingsRowDecor{std::string("macwindow"), std::nullopt}, opens,
                        Binding<LyricsStagePresentation>([s] { return s->presentation(); },
                                                         [s](LyricsStagePresentation v) { s->setPresentation(v); })),
         settingsHelp(settingsRow(tolvin::Toggle("Keep the window on top",
                                                 Binding<bool>([s] { return s->keepOnTop(); }, [s](bool v) { s->setKeepOnTop(v); })),
                                  std::string("square.stack")),
                      "Keep the window on top")
             .accessibilityIdentifier("lyrics.stage.keepOnTop"),
         settingsHelp(settingsRow(tolvin::Toggle("Keep the display awake while it is open",
                                                 Binding<bool>([s] { return s->keepAwake(); }, [s](bool v) { s->setKeepAwake(v); })),
                                  std::string("sun.max")),
                      "Keep the display awake while it is open")
             .accessibilityIdentifier("lyrics.stage.keepAwake"),
         CardNote("Double-click switches between a window and full screen. Esc closes it.")});
    return FeatureCard("Lyrics stage", "The lock screen's words in a window or full screen while you work.", "music.mic",
                       Color(1.0, 0.58, 0.0), "lyrics.stage", std::nullopt, std::nullopt, View(), options);
}

View LyricsSettingsSection::body() const {
    std::vector<View> parts{LyricsPreviewCard(), LyricsPresetsSection::body(), LyricsStyleGallery::body(), LyricsBackdropSection(),
                            LyricsWhereSection{preferences, previewLockScreen, lockScreenAvailable, screens}.body(),
                            AdvancedSection(SettingsPage::lyrics, "Customise", std::string("lyrics.customise"), [] {
                                // This function captures nothing, so the sections in it find their
                                // stores and fields for themselves. Whatever is added here must do
                                // the same or be reached through a shared object, as the
                                // translator is.
                                return VStack(HorizontalAlignment::leading, 20,
                                              {LyricsFineTuneSection::body(), LyricsAllBackdropsSection(), LyricsTypefaceSection(),
                                               LyricsTextSizeSection(), LyricsColoursSection(), LyricsMoreSection(),
                                               LyricsTranslationLanguageSection(LyricsTranslator::shared())});
                            })};
    // The stage card comes last and may be left out, yet the section holds its settings by
    // reference and needs them either way.
    if (showsStage) parts.push_back(LyricsStageCard(stage));
    return VStack(HorizontalAlignment::leading, 20, std::move(parts)).accessibilityIdentifier("lyrics.section");
}

}  // namespace tolvin
