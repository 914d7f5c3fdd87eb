/*
 * Builds the gallery window from the model: a scrolling browser column on the left, a detail
 * column with the large preview on the right, and an overlay that shows the picture across the
 * window. galleryView is the root; it reads the selection and the overlay flag once and hands them
 * down with one animation and one geometry namespace, which ties the preview to the overlay. The
 * preview's task starts the rendering, and the picture comes back through the model's image cache.
 * Button and gesture callbacks hold weak pointers and write to the model or call the controller,
 * after which the views are built from the new state.
 */
#include "app/Wallpaper/WallpaperGalleryView.h"

#include <algorithm>

#include "app/SettingsKit/SettingsLookStore.h"
#include "app/Wallpaper/WallpaperGalleryLook.h"
#include "app/Wallpaper/WallpaperTile.h"

namespace tolvin {

// Decides whether the main button is enabled. A catalogue item always can be painted, a cover
// needs a current source, and a photo needs an open library that still lists its id.
bool galleryCanPaint(WallpaperGalleryModel& model, const WallpaperChoice& choice) {
    switch (choice.kind) {
    case WallpaperChoice::Kind::item: return true;
    case WallpaperChoice::Kind::cover: return model.controller()->coverSource().has_value();
    case WallpaperChoice::Kind::photo: break;
    }
    const auto& store = model.controller()->photos();
    store->load();
    if (!store->library()) return false;
    // Read with get, so a view that asks here also follows later additions and removals.
    for (const auto& photo : store->photos.get())
        if (photo.id == choice.photoID) return true;
    return false;
}

// Photos are the only choices credited to the user; items and covers share the generated text.
std::string galleryCredit(const WallpaperChoice& choice) {
    if (choice.kind != WallpaperChoice::Kind::photo) return WallpaperGalleryText::generated;
    return "Your photo as " + std::string(inSentence(choice.style)) + " \u00b7 stays on this computer";
}

}  // namespace tolvin

// The gallery's names (WallpaperGalleryLook.h), not those other files bring into tolvin.
namespace tolvin::wallpapergallery {

// Shown or not, with the motion's transition: a keyed list of none or one.
View present(bool shown, const std::string& key, std::function<View()> make) {
    // make runs only for a key in the list, so the overlay's content is not built while it is
    // hidden. The key stays the same between builds, which lets the list tell an unchanged entry
    // from one that comes or goes.
    std::vector<std::string> keys;
    if (shown) keys.push_back(key);
    return ForEach(keys, [](const std::string& k) { return k; }, [make](const std::string&) { return make(); });
}

View header() {
    return VStack(HorizontalAlignment::leading, 4,
                  {Text("Scenes").font(Font::system(26, FontWeight::semibold, FontDesign::rounded)),
                   Text(WallpaperGalleryText::header).font(Font::system(GalleryFont::callout)).foregroundStyle(SettingsInk::secondary)});
}

// The heading shows the cover's title when there is one. Below it stands a tile for each cover
// kind, or a notice when the controller has no cover source to render from.
View coverRow(const Model& model, Animation motion) {
    const auto& controller = model->controller();
    const auto title = controller->coverTitle();
    std::vector<View> heading{Text("Your cover").font(Font::system(GalleryFont::headline, FontWeight::semibold)), Spacer()};
    if (title)
        heading.push_back(Text(*title)
                              .font(Font::system(GalleryFont::caption))
                              .foregroundStyle(SettingsInk::secondary)
                              .lineLimit(1)
                              .truncation(TruncationMode::tail)
                              .accessibilityIdentifier("gallery.cover.title"));
    View body;
    if (controller->coverSource()) {
        // A component of its own: the grid keeps its record in the body that shows it.
        body = Component([model, motion] {
            return LazyVGrid(
                {GridItem::flexible(10, kInfinity, 10), GridItem::flexible(10, kInfinity, 10), GridItem::flexible(10, kInfinity, 10),
                 GridItem::flexible(10, kInfinity, 10)},
                CoverWallpaperKinds::allCases(), [](CoverWallpaperKind k) { return std::string(rawValue(k)); },
                [model, motion](CoverWallpaperKind k) {
                    return WallpaperTile(model, WallpaperChoice::cover(k), std::string(tolvin::title(k)), motion);
                },
                {.alignment = HorizontalAlignment::leading, .spacing = 10});
        });
    } else {
        body = Text(WallpaperGalleryText::noCover)
                   .font(Font::system(GalleryFont::callout))
                   .foregroundStyle(SettingsInk::secondary)
                   .frame(Frame{.maxWidth = kInfinity, .minHeight = 64})
                   .background(RoundedRectangle(12, platform::RoundedCornerStyle::continuous).fill(GalleryInk::quaternary(0.5)))
                   .accessibilityIdentifier("gallery.cover.none");
    }
    return VStack(HorizontalAlignment::leading, 10, {HStack(VerticalAlignment::firstTextBaseline, 8, std::move(heading)), body});
}

// The segmented control works with positions while the model stores ids, so titles and ids are
// filled in step and share an index. Choosing a segment changes only the category; the selection
// and the large preview stay as they are.
View catalogueRow(const Model& model, Animation motion) {
    const auto& catalogue = model->controller()->catalogue();
    // This get makes the row follow the category. The control's own getter below uses peek and
    // adds no dependency.
    const std::string category = model->category.get();
    std::vector<std::string> titles, ids;
    for (const auto& c : catalogue.categories) titles.push_back(c.title), ids.push_back(c.id);
    const std::weak_ptr<WallpaperGalleryModel> weak = model;
    // The getter answers with no index when the model is gone or its category is not in the
    // catalogue, and then no segment is marked.
    View segments = InlineSegmentedIndexed(
        "Category", titles,
        [ids, weak]() -> std::optional<std::size_t> {
            const auto m = weak.lock();
            if (!m) return std::nullopt;
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == m->category.peek()) return i;
            return std::nullopt;
        },
        [ids, weak, motion](std::size_t i) {
            if (auto m = weak.lock(); m && i < ids.size()) withAnimation(motion, [&] { m->category.set(ids[i]); });
        });
    View grid = LazyVGrid({GridItem::flexible(10, kInfinity, 14), GridItem::flexible(10, kInfinity, 14)}, catalogue.itemsIn(category),
                          [](const WallpaperItem& item) { return item.id; },
                          [model, motion](const WallpaperItem& item) {
                              return WallpaperTile(model, WallpaperChoice::item(item.id), item.title, motion);
                          },
                          {.alignment = HorizontalAlignment::leading, .spacing = 16});
    return VStack(HorizontalAlignment::leading, 12, {segments.accessibilityIdentifier("gallery.category"), grid});
}

// Stacks the four sections in one column aligned to the top leading corner. The width comes from
// the caller, which fixes it at 452.
View browser(const Model& model, Animation motion) {
    View column = VStack(HorizontalAlignment::leading, 22,
                         {header(), coverRow(model, motion), WallpaperPhotoSection(model, motion), catalogueRow(model, motion)})
                      .padding(Padding{.top = 34, .leading = 24, .bottom = 24, .trailing = 24})
                      .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::topLeading()});
    return ScrollView(column).accessibilityIdentifier("gallery.browser");
}

// The accent-filled button of the window's main action.
View prominentButton(View label, std::function<void()> action, ShapeStyle fill, std::string identifier) {
    // Padding and fill belong to the label, so they are part of the button itself, and the plain
    // style leaves that drawing alone. The fill is a parameter because the main action uses the
    // accent and Done a translucent white over black.
    return Button(label.font(Font::system(13, FontWeight::semibold))
                      .foregroundColor(Color::white())
                      .padding(Padding{.horizontal = 14, .vertical = 7})
                      .background(RoundedRectangle(8, platform::RoundedCornerStyle::continuous).fill(std::move(fill))),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain())
        .accessibility({.identifier = identifier, .traits = AccessibilityTrait::button});
}

// Shows the placeholder colours until the rendered picture is in the cache. The frame takes its
// proportions from previewSize, not from the picture, so it keeps its shape when the picture
// arrives: a height of 900 gives 1600 / 900, about 1.78.
View preview(const Model& model, const WallpaperChoice& selection, const std::string& title, Namespace painting, bool showWhole,
             Animation motion) {
    // The same key names the picture and its loading task below, so a change of choice, cover
    // source or photo preview size also asks for a new load.
    const std::string key = model->key(selection, true);
    const platform::ImageRef picture = model->image(selection, true);
    model->target.get();  // the proportions follow the display
    const double height = model->previewSize().second;
    const Shape shape = RoundedRectangle(16, platform::RoundedCornerStyle::continuous);
    const std::weak_ptr<WallpaperGalleryModel> weak = model;
    const auto colours = model->placeholder(selection);
    // The order matters: the clip rounds the picture, the border is drawn over the clipped edge,
    // and the shadow comes from the background added after the clip, which would otherwise cut it
    // off. The preview is the geometry source only while the overlay is closed; the overlay takes
    // that part when open.
    return galleryPicture(colours, picture, key, motion)
        .aspectRatio(WallpaperGalleryModel::previewWidth / height, ContentMode::fit)
        .clipShape(shape)
        .overlay(shape.strokeBorder(Color::white().opacity(0.08), 1))
        // Cast by a plain box behind the picture, so the large picture is drawn once.
        .background(shape.fill(colours.front()).shadow(Color::black().opacity(0.28), 24, 0, 12))
        .matchedGeometryEffect("painting", painting, MatchedGeometryProperties::frame, UnitPoint::center(), !showWhole)
        .onTapGesture(2,
                      [weak, selection, motion] {
                          const auto m = weak.lock();
                          // A double click does nothing until the preview has been rendered, since
                          // the overlay would have no picture to show.
                          if (m && m->image(selection, true)) withAnimation(motion, [&] { m->showWhole.set(true); });
                      })
        .layoutPriority(1)
        .accessibility({.label = "Preview of " + title, .identifier = "gallery.preview"})
        .task(key, [weak, selection] {
            return platform::spawn([weak, selection]() -> platform::Task<void> {
                // The locked pointer lives until the load ends, so the model stays alive during
                // the render; before that the task holds it weakly.
                if (auto m = weak.lock()) co_await m->load(selection, true);
            });
        });
}

// The index is captured by value, so the picker shows the state at the time it was built. Callers
// therefore read the observables behind it with get, and a change builds a new picker. The title
// also forms the identifier, as in "gallery.Style".
View picker(const std::string& title, std::vector<std::string> labels, std::size_t selected, std::function<void(std::size_t)> select) {
    return SettingsPickerIndexed(title, std::nullopt, std::move(labels), [selected] { return std::optional<std::size_t>(selected); },
                                 std::move(select))
        .fixedSize()
        .accessibilityIdentifier("gallery." + title);
}

// The style picker appears for photos only and the display picker only with two or more displays.
// When neither applies, an empty view is returned instead of a blank row.
View optionsLine(const Model& model, const WallpaperChoice& selection, Animation motion) {
    const auto displays = model->screens();
    const bool photo = selection.kind == WallpaperChoice::Kind::photo;
    if (!photo && displays.size() < 2) return View();
    const std::weak_ptr<WallpaperGalleryModel> weak = model;
    std::vector<View> parts;
    if (photo) {
        std::vector<std::string> labels;
        std::size_t now = 0;
        const auto& styles = PhotoWallpaperStyles::allCases();
        for (std::size_t i = 0; i < styles.size(); ++i) {
            labels.emplace_back(tolvin::title(styles[i]));
            // A style that is not in the list would leave the index at 0, the first style.
            if (styles[i] == model->photoStyleObservable().get()) now = i;
        }
        parts.push_back(picker("Style", labels, now, [weak, motion](std::size_t i) {
            const auto& styles = PhotoWallpaperStyles::allCases();
            if (auto m = weak.lock(); m && i < styles.size()) withAnimation(motion, [&] { m->setPhotoStyle(styles[i]); });
        }));
    }
    if (displays.size() >= 2) {
        std::vector<std::string> labels{WallpaperGalleryText::allDisplays};
        // Entry 0 of both lists stands for all displays and has no id, so the lists stay aligned.
        // The index is taken before the label is added: for the second display labels already
        // holds two entries, so now becomes 2, and ids[2] is that display.
        std::vector<std::optional<std::string>> ids{std::nullopt};
        std::size_t now = 0;
        const auto target = model->target.get();
        for (const auto& d : displays) {
            if (target == d.id) now = labels.size();
            labels.push_back(d.name);
            ids.emplace_back(d.id);
        }
        parts.push_back(picker("Display", labels, now, [weak, ids, motion](std::size_t i) {
            if (auto m = weak.lock(); m && i < ids.size()) withAnimation(motion, [&] { m->target.set(ids[i]); });
        }));
    }
    parts.push_back(Spacer());
    return HStack(VerticalAlignment::center, 16, std::move(parts)).accessibilityIdentifier("gallery.options");
}

// Undo and the message are driven by animated numbers from 0 to 1. Each view is built while its
// state is on or its number is still above 0.01, so it can fade out before it is dropped.
View statusLine(const Model& model, Animation motion) {
    const auto& controller = model->controller();
    const bool applying = controller->isApplying.get();
    const bool canUndo = controller->canUndo.get();
    const auto& message = controller->message.get();
    // Both come and go with the motion, wherever the change came from; each stays until it faded.
    const double undoShown = animated(canUndo ? 1.0 : 0.0, motion);
    const double messageShown = animated(message ? 1.0 : 0.0, motion);
    // Keeps the last text for the fade: once the controller clears its message, the text view
    // still needs words to show.
    auto lastMessage = state<std::string>("");
    if (message) lastMessage.set(*message);
    const std::weak_ptr<WallpaperController> weak = controller;
    View undo;
    // The button is disabled as soon as undoing is no longer possible, even while it is still
    // fading. The clamps keep an animation that overshoots from giving an opacity or scale outside
    // the range; halfway, the scale is 0.98.
    if (canUndo || undoShown > 0.01)
        undo = StyledButton("Undo", [weak] {
                   if (auto c = weak.lock()) c->undo();
               })
                   .disabled(applying || !canUndo)
                   .accessibilityIdentifier("gallery.undo")
                   .scaleEffect(0.96 + 0.04 * std::clamp(undoShown, 0.0, 1.0))
                   .opacity(std::clamp(undoShown, 0.0, 1.0));
    View text;
    if (message || messageShown > 0.01)
        text = Text(message.value_or(lastMessage.get()))
                   .font(Font::system(GalleryFont::callout))
                   .foregroundStyle(SettingsInk::secondary)
                   .accessibilityIdentifier("gallery.message")
                   .opacity(std::clamp(messageShown, 0.0, 1.0));
    // The minimum height holds the line open when both parts are empty, so the rows above do not
    // shift when one appears.
    return HStack(VerticalAlignment::center, 10, {undo, text, Spacer()}).frame(Frame{.minHeight = 28});
}

// Puts the preview, title line, options and status in one column. Painting needs only a choice
// that galleryCanPaint accepts, not a finished preview, while the button for the whole picture
// waits for the preview in the cache.
View detail(const Model& model, const WallpaperChoice& selection, Namespace painting, bool showWhole, Animation motion) {
    const auto& controller = model->controller();
    const std::string title = model->title(selection);
    const bool applying = controller->isApplying.get();
    const bool canPaint = galleryCanPaint(*model, selection);
    const bool hasPicture = model->image(selection, true) != nullptr;
    const std::weak_ptr<WallpaperGalleryModel> weak = model;

    // The spinner gets the width that is the text's minimum, 128, so the button does not shrink
    // while a wallpaper is being applied.
    View paintLabel = applying ? ProgressSpinner(14, Color::white()).frame(Frame{.width = 128})
                               : Text(WallpaperGalleryText::setWallpaper).frame(Frame{.minWidth = 128});
    View paint = prominentButton(paintLabel,
                                 [weak, selection] {
                                     const auto m = weak.lock();
                                     if (!m) return;
                                     std::optional<std::set<std::string>> screens;
                                     // The target is read at the moment of the press. A chosen
                                     // display becomes a set of one id; without one the optional
                                     // stays empty, which matches the picker's entry for all
                                     // displays.
                                     if (const auto& t = m->target.peek()) screens = std::set<std::string>{*t};
                                     m->controller()->apply(selection, screens);
                                 },
                                 ShapeStyle(GalleryInk::accent), "gallery.paint")
                     .disabled(applying || !canPaint);
    View seeWhole = StyledButton(WallpaperGalleryText::seeWhole,
                                 [weak, motion] {
                                     if (auto m = weak.lock()) withAnimation(motion, [&] { m->showWhole.set(true); });
                                 })
                        .disabled(!hasPicture)
                        .fixedSize()
                        .accessibilityIdentifier("gallery.seeWhole");
    View titleLine = HStack(VerticalAlignment::center, 12,
                            {VStack(HorizontalAlignment::leading, 3,
                                    {Text(title).font(Font::system(20, FontWeight::semibold, FontDesign::rounded)).lineLimit(1).accessibilityIdentifier("gallery.title"),
                                     Text(galleryCredit(selection))
                                         .font(Font::system(GalleryFont::footnote))
                                         .foregroundStyle(SettingsInk::secondary)
                                         .accessibilityIdentifier("gallery.credit")}),
                             Spacer(), seeWhole, paint});
    return VStack(HorizontalAlignment::leading, 18,
                  {Spacer(34), preview(model, selection, title, painting, showWhole, motion), titleLine,
                   optionsLine(model, selection, motion), statusLine(model, motion), Spacer(24)})
        .padding(Padding{.horizontal = 28})
        .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity});
}

// Done, a click anywhere and the exit command share one close action, which clears the flag with
// the motion; the caller then takes the overlay out of its list.
View whole(const Model& model, const WallpaperChoice& selection, Namespace painting, Animation motion) {
    const platform::ImageRef picture = model->image(selection, true);
    const std::weak_ptr<WallpaperGalleryModel> weak = model;
    auto close = [weak, motion] {
        if (auto m = weak.lock()) withAnimation(motion, [&] { m->showWhole.set(false); });
    };
    // Stays an empty view if the picture is not in the cache, for example after its eviction; the
    // black ground and Done remain, so the overlay can still be closed.
    View painted;
    if (picture)
        painted = ColorView(Color::clear())
                      .overlay(Image(picture, {.resizable = true}).scaledToFill())
                      .clipped()
                      .matchedGeometryEffect("painting", painting, MatchedGeometryProperties::frame, UnitPoint::center(), true)
                      .accessibilityIdentifier("gallery.whole.picture");
    View done = prominentButton(Text("Done"), close, ShapeStyle(Color::white().opacity(0.22)), "gallery.whole.done")
                    .onExitCommand(close)
                    .padding(Padding{.top = 20, .trailing = 20});
    // The content shape makes the whole area take clicks. Later children lie on top, so Done stays
    // above the picture.
    return ZStack({ColorView(Color::black()), painted, done}, Alignment::topTrailing())
        .contentShape(Rectangle())
        .onTapGesture(close)
        .onExitCommand(close)
        .accessibility({.label = model->title(selection) + ", whole painting",
                        .identifier = "gallery.whole",
                        .children = AccessibilityChildren::contain})
        .transition(Transition::opacity());
}

// The selection and the overlay flag are read with get inside the component, so a change to either
// builds the body again. The namespace is kept as state, so the preview and the overlay match
// across builds.
View galleryView(std::shared_ptr<WallpaperGalleryModel> model) {
    return Component([model] {
        const Namespace painting = namespaceState();
        const Environment* env = platform::ui::detail::buildEnvironment();
        // Without an environment, motion is not reduced and the dark look is used.
        const bool reduce = env && env->reduceMotion;
        const bool light = env && env->colorScheme == ColorScheme::light;
        const Animation motion = galleryMotion(reduce);
        const WallpaperChoice selection = model->selection.get();
        const bool showWhole = model->showWhole.get();
        // The browser and the divider take 453 points, which leaves the detail column 527 at the
        // minimum window width of 980.
        View columns = HStack(VerticalAlignment::top, 0,
                              {browser(model, motion).frame(Frame{.width = 452, .maxHeight = kInfinity}),
                               ColorView(SettingsInk::faint.resolve(light ? ColorScheme::light : ColorScheme::dark)).frame(Frame{.width = 1}).opacity(0.5),
                               detail(model, selection, painting, showWhole, motion)});
        View overlay = present(showWhole, "whole", [model, selection, painting, motion] { return whole(model, selection, painting, motion); });
        // The overlay comes last to cover both columns. They stay in place beneath it, so the
        // preview is there to take the picture's frame back on closing.
        return ZStack({VisualEffectBackdrop(light ? BackdropMaterial::popover : BackdropMaterial::hudWindow), columns, overlay})
            .frame(Frame{.minWidth = 980, .maxWidth = kInfinity, .minHeight = 640, .maxHeight = kInfinity})
            .accessibilityIdentifier("gallery");
    });
}

}  // namespace tolvin::wallpapergallery

namespace tolvin {

// The public entry in tolvin; it only forwards, so the short names used above stay inside
// wallpapergallery.
platform::ui::View WallpaperGalleryView(std::shared_ptr<WallpaperGalleryModel> model) {
    return wallpapergallery::galleryView(std::move(model));
}

}  // namespace tolvin
