/*
 * Builds scene thumbnails and the photo section as view trees computed from the gallery model. A
 * tile reads the selection, the picture and the placeholder colours from the model, turns its two
 * flags into a WallpaperTileLook, and writes a click back as the new selection. Its load task asks
 * the model for the small picture, and the body shows whatever the model returns on a later pass.
 * The photo section makes one such tile per stored photo and passes drops and the photo picker on
 * to the model and its controller. The functions at the end expose these builders under the names
 * the header declares.
 */
#include "app/Wallpaper/WallpaperTile.h"

#include <algorithm>

#include "app/Wallpaper/WallpaperGalleryLook.h"
#include "app/Wallpaper/WallpaperGalleryWindowController.h"
#include "platform/windows/Menu.h"

namespace tolvin {

// Reduced motion gets a short ease-out. The usual spring has a damping of 0.86, below 1, so it can
// run slightly past its target, and code that feeds a bounded value from it has to clamp.
platform::ui::Animation galleryMotion(bool reduceMotion) {
    return reduceMotion ? platform::ui::Animation::easeOut(0.16) : platform::ui::Animation::spring(0.46, 0.86);
}

// Selection wins over hover for the border and scale, while the shadow follows hover alone. A tile
// both selected and hovered has the 2.5 accent border, scale 1 and the deep shadow (0.22, 10, 5);
// one merely hovered has scale 1.02 and a white border at 0.22. With neither flag the defaults of
// the struct stand.
WallpaperTileLook WallpaperTileLook::of(bool selected, bool hovered) {
    WallpaperTileLook look;
    if (hovered) look.shadowOpacity = 0.22, look.shadowRadius = 10, look.shadowY = 5;
    if (selected) {
        look.accentBorder = true;
        look.borderWidth = 2.5;
        look.semibold = true;
    } else if (hovered) {
        look.borderWhite = 0.22;
        look.scale = 1.02;
    }
    return look;
}

}  // namespace tolvin

// The gallery's names (WallpaperGalleryLook.h), not those other files bring into tolvin.
namespace tolvin::wallpapergallery {

// The scene's picture over its placeholder gradient; the picture fades in when it comes.
View picture(const std::vector<Color>& colours, const platform::ImageRef& picture, const std::string& pictureKey,
             Animation motion) {
    View gradient = Rectangle().fill(ShapeStyle::linearGradient(platform::Gradient::evenly(colours), UnitPoint::topLeading(),
                                                                UnitPoint::bottomTrailing()));
    // The slot is there before the picture, so its arrival fades it in.
    const double shown = animated(picture ? 1.0 : 0.0, motion);
    // Stays an empty view until there is a picture, so the gradient shows alone.
    View layer;
    // The opacity is clamped because a spring may pass 1.0 on its way to rest. The key is the
    // view's identity, so a picture under another key counts as another view.
    if (picture) layer = Image(picture, {.resizable = true}).scaledToFill().opacity(std::clamp(shown, 0.0, 1.0)).id(pictureKey);
    // Over the gradient, which alone decides the size: a picture filling it never widens it.
    return gradient.overlay(layer).clipped();
}

// The component's body runs again when what it reads changes, so everything that depends on the
// model is read inside it, not captured from outside. An empty `onRemove` marks a tile that can't
// be removed and leaves out the button, the menu and the accessibility action together.
View tile(std::shared_ptr<WallpaperGalleryModel> model, WallpaperChoice choice, std::string title, Animation motion,
                   std::function<void()> onRemove) {
    const std::string identifier = "gallery.tile." + choice.id();
    return Component([model, choice, title, motion, onRemove, identifier] {
        auto hovering = state<bool>(false);
        const bool selected = model->selection.get() == choice;
        // One key serves both as the picture's identity and as the identity of the load task
        // below, so the two change together.
        const std::string loadKey = model->key(choice, false);
        const platform::ImageRef picture = model->image(choice, false);
        const WallpaperTileLook look = WallpaperTileLook::of(selected, hovering.get());
        // The four values are animated separately, and on every pass whatever the state, so that
        // each keeps its own running animation when the look changes halfway through another
        // change.
        const double scale = animated(look.scale, motion);
        const double shadowOpacity = animated(look.shadowOpacity, motion);
        const double shadowRadius = animated(look.shadowRadius, motion);
        const double shadowY = animated(look.shadowY, motion);
        const Shape box = RoundedRectangle(10, platform::RoundedCornerStyle::continuous);

        View border = look.accentBorder ? box.strokeBorder(GalleryInk::accent, look.borderWidth)
                                        : box.strokeBorder(Color::white().opacity(look.borderWhite), look.borderWidth);
        // Must hold at least one colour: the box that casts the shadow is filled with the first.
        const auto colours = model->placeholder(choice);
        // A clear view fixes the size at 1.6 to 1, so a width of 160 gives a height of 100
        // whatever the picture measures. The order of the modifiers matters: the clip comes before
        // the border and the shadow, which would otherwise be cut at the rounded edge, and the
        // scale comes last so that picture, border and shadow grow as one.
        View pictureBox = ColorView(Color::clear())
                              .frame(Frame{.maxWidth = kInfinity})
                              .aspectRatio(1.6, ContentMode::fit)
                              .overlay(galleryPicture(colours, picture, loadKey, motion))
                              .clipShape(box)
                              .overlay(border)
                              // The shadow is cast by a plain box behind the picture: a scroll then
                              // blurs a shape, not the picture drawn a second time.
                              .background(box.fill(colours.front()).shadow(Color::black().opacity(shadowOpacity), shadowRadius, 0, shadowY))
                              .scaleEffect(scale)
                              .accessibilityIdentifier(identifier + ".picture");
        // The title stands outside the scaled box, so hovering enlarges the picture and leaves the
        // text still. The one flag `semibold` picks both its weight and its ink.
        View label = VStack(HorizontalAlignment::leading, 6,
                            {pictureBox,
                             Text(title)
                                 .font(Font::system(GalleryFont::callout, look.semibold ? FontWeight::semibold : FontWeight::regular))
                                 .foregroundStyle(look.semibold ? ShapeStyle(SettingsInk::primary) : ShapeStyle(SettingsInk::secondary))
                                 .lineLimit(1)});
        // The click and the load hold the model weakly, so neither keeps it alive after the
        // gallery has let go of it; they then do nothing.
        const std::weak_ptr<WallpaperGalleryModel> weak = model;
        View tile = Button(label.contentShape(Rectangle()),
                           [weak, choice, motion] {
                               if (auto m = weak.lock()) withAnimation(motion, [&] { m->selection.set(choice); });
                           })
                        .buttonStyle(ButtonStyle::plain());

        // The remove button shows only on a hovered photo tile, fading in and out.
        std::vector<std::string> removeShown;
        // A list of no or one key instead of a plain condition: ForEach sees the key come and go,
        // which is what lets the transition run in both directions.
        if (onRemove && hovering.get()) removeShown.push_back("remove");
        View removeButton = ForEach(removeShown, [](const std::string& k) { return k; }, [onRemove, title, identifier](const std::string&) {
            View glyph = ZStack({Circle().fill(Color::black().opacity(0.55)),
                                 Symbol("xmark").font(Font::system(7.5, FontWeight::bold)).foregroundColor(Color::white())})
                             .frame(15, 15);
            // Laid over the tile's button as a sibling and not put inside its label, so removing a
            // photo is a click of its own and doesn't select the scene.
            return Button(glyph, onRemove)
                .buttonStyle(ButtonStyle::plain())
                .help(WallpaperTileText::remove)
                .accessibility({.label = "Remove " + title, .identifier = identifier + ".remove"})
                .padding(Padding{.top = 5, .trailing = 5})
                .transition(Transition::opacity());
        });

        Accessibility a{.label = title,
                        .identifier = identifier,
                        .traits = selected ? AccessibilityTrait::button | AccessibilityTrait::selected : AccessibilityTrait::button};
        // Without a pointer the hover button never appears, so assistive technology gets the
        // removal as a named action.
        if (onRemove) {
            auto actions = std::make_shared<AccessibilityActions>();
            actions->named.push_back({WallpaperTileText::remove, onRemove});
            a.actions = actions;
        }
        tile = tile.accessibility(a);
        // Hover is tracked on the stack of both views. Tracked on the tile alone, it could end as
        // the pointer moved onto the remove button, which would then vanish under it.
        View whole = ZStack({tile, removeButton}, Alignment::topTrailing())
                         .onHover([hovering, motion](bool inside) { withAnimation(motion, [&] { hovering.set(inside); }); });
        if (onRemove)
            whole = whole.contextMenu([onRemove] {
                auto menu = std::make_shared<platform::Menu>();
                menu->addItem(platform::MenuItem::make(WallpaperTileText::remove, onRemove));
                return menu;
            });
        // Loads while the tile is in view; a new key (a new cover, another style) starts again.
        return whole.task(loadKey, [weak, choice] {
            return platform::spawn([weak, choice]() -> platform::Task<void> {
                // The locked pointer lives in the coroutine, so the model stays alive until the
                // load it started has ended.
                if (auto m = weak.lock()) co_await m->load(choice, false);
            });
        });
    });
}

// Reads the photos, the import flag, the error, the drop flag and the style at the top of the
// body, so a change to one of them rebuilds the section.
View photoSection(std::shared_ptr<WallpaperGalleryModel> model, Animation motion) {
    return Component([model, motion] {
        const auto& store = model->controller()->photos();
        const auto& photos = store->photos.get();
        const bool importing = store->isImporting.get();
        const auto& error = store->error.get();
        const bool targeted = model->isDropTargeted.get();
        const auto style = model->photoStyleObservable().get();
        const std::weak_ptr<WallpaperGalleryModel> weak = model;
        // Shared by the button and the empty drop area. The model or the gallery window may be
        // gone by the time of the click, so both are checked.
        auto choose = [weak] {
            const auto m = weak.lock();
            if (!m) return;
            if (const auto& gallery = m->controller()->gallery()) gallery->choosePhoto();
        };

        std::vector<View> heading{Text("Your photos").font(Font::system(GalleryFont::headline, FontWeight::semibold)), Spacer()};
        if (importing) heading.push_back(ProgressSpinner(12, SettingsInk::secondary.resolve(ColorScheme::dark)).accessibilityIdentifier("gallery.photos.spinner"));
        heading.push_back(StyledButton(WallpaperTileText::addPhoto, choose)
                              .disabled(importing)
                              .accessibilityIdentifier("gallery.photos.add"));
        std::vector<View> parts{HStack(VerticalAlignment::firstTextBaseline, 8, std::move(heading))};

        const Shape rounded = RoundedRectangle(12, platform::RoundedCornerStyle::continuous);
        // With no photos the drop area takes the grid's place and doubles as a button that opens
        // the picker; a drag over it deepens the fill and turns the dashes to the accent colour.
        if (photos.empty()) {
            platform::StrokeStyle dashed{.lineWidth = 1.5, .cap = platform::LineCap::butt, .join = platform::LineJoin::miter, .dash = {5, 4}};
            View area = VStack(HorizontalAlignment::center, 4,
                               {Symbol("photo.badge.plus").font(Font::system(GalleryFont::title2)).foregroundStyle(SettingsInk::secondary),
                                Text(WallpaperTileText::dropTitle).font(Font::system(GalleryFont::callout)),
                                Text(WallpaperTileText::dropTypes).font(Font::system(GalleryFont::caption)).foregroundStyle(SettingsInk::secondary)})
                            .frame(Frame{.maxWidth = kInfinity, .minHeight = 96})
                            .background(rounded.fill(GalleryInk::quaternary(targeted ? 0.9 : 0.5)))
                            .overlay(targeted ? rounded.strokeBorder(GalleryInk::accent, dashed)
                                              : rounded.strokeBorder(GalleryInk::secondaryAt(0.35), dashed))
                            .contentShape(rounded)
                            .onTapGesture(choose)
                            .accessibility({.label = WallpaperTileText::dropTitle,
                                            .identifier = "gallery.photos.dropArea",
                                            .traits = AccessibilityTrait::button});
            parts.push_back(area);
        } else {
            // A component of its own: the grid keeps its record in the body that shows it.
            View grid = Component([photos, model, style, motion, weak] {
                return LazyVGrid(
                    {GridItem::flexible(10, kInfinity, 10), GridItem::flexible(10, kInfinity, 10), GridItem::flexible(10, kInfinity, 10),
                     GridItem::flexible(10, kInfinity, 10)},
                    photos, [](const UserPhoto& p) { return p.id; },
                    [model, style, motion, weak](const UserPhoto& p) {
                        const std::string id = p.id;
                        // The choice carries the current style, so picking another style gives
                        // every photo tile a new choice. The removal keeps the photo's id and not
                        // the row's reference, which needn't outlive the call.
                        return WallpaperTile(model, WallpaperChoice::photo(p.id, style), p.name, motion, [weak, id] {
                            if (auto m = weak.lock()) m->removePhoto(id);
                        });
                    },
                    {.alignment = HorizontalAlignment::leading, .spacing = 12});
            });
            // The drop border is present at all times and merely changes opacity, so a drag over
            // the grid moves nothing. The padding keeps it clear of the tiles, which grow a little
            // on hover.
            parts.push_back(grid.padding(4).background(
                rounded.strokeBorder(GalleryInk::accent, 1.5).opacity(targeted ? 1.0 : 0.0).accessibilityIdentifier("gallery.photos.dropBorder")));
        }
        if (error) parts.push_back(Text(*error).font(Font::system(GalleryFont::caption)).foregroundStyle(SettingsInk::red).accessibilityIdentifier("gallery.photos.error"));
        parts.push_back(HStack(VerticalAlignment::center, 4,
                               {Symbol("lock").font(Font::system(GalleryFont::caption)), Text(WallpaperTileText::privacy)})
                            .font(Font::system(GalleryFont::caption))
                            .foregroundStyle(SettingsInk::secondary));

        platform::ui::DropTarget drops;
        drops.kinds = platform::ui::DropKind::files | platform::ui::DropKind::image;
        drops.onTargeted = [weak](bool on) {
            if (auto m = weak.lock()) m->isDropTargeted.set(on);
        };
        // False, for a model that is gone or refuses the item, tells the drag's source that
        // nothing was taken.
        drops.onDrop = [weak](const DragItem& item, Point) {
            const auto m = weak.lock();
            return m && m->drop(item);
        };
        // The rectangular content shape makes the gaps between the parts accept drops too.
        return VStack(HorizontalAlignment::leading, 10, std::move(parts))
            .contentShape(Rectangle())
            .onDrop(drops)
            .onAppear([weak] {
                if (auto m = weak.lock()) m->controller()->photos()->load();
            })
            .accessibilityIdentifier("gallery.photos");
    });
}

}  // namespace tolvin::wallpapergallery

namespace tolvin {

// The builders live in the inner namespace so that short names such as View and Color mean the
// gallery's own there; these three functions just forward to them.
platform::ui::View galleryPicture(const std::vector<platform::Color>& colours, const platform::ImageRef& picture,
                                  const std::string& key, platform::ui::Animation motion) {
    return wallpapergallery::picture(colours, picture, key, std::move(motion));
}

platform::ui::View WallpaperTile(std::shared_ptr<WallpaperGalleryModel> model, WallpaperChoice choice, std::string title,
                                 platform::ui::Animation motion, std::function<void()> onRemove) {
    return wallpapergallery::tile(std::move(model), std::move(choice), std::move(title), std::move(motion), std::move(onRemove));
}

platform::ui::View WallpaperPhotoSection(std::shared_ptr<WallpaperGalleryModel> model, platform::ui::Animation motion) {
    return wallpapergallery::photoSection(std::move(model), std::move(motion));
}

}  // namespace tolvin
