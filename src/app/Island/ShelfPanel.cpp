/*
 * Builds the shelf page from the store's items: an empty list gives the drop area, otherwise a
 * horizontal strip with a tile per item. A removal started in a tile goes to the store, and the
 * changed list comes back through its observable and takes the tile out with a transition. Tiles
 * hold the store weakly, so their buttons and menus do nothing once it is gone. Each tile keeps
 * its own thumbnail and hover state, showing the cache's icon until its task delivers a picture.
 */
#include "app/Island/ShelfPanel.h"

#include <unistd.h>

#include "platform/runtime/Task.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"
#include "platform/windows/Menu.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

using namespace platform::ui;
using platform::Color;

namespace {

// The outline both the empty page and a hovering drag over the strip draw.
const platform::StrokeStyle& dashed() {
    // Built on first use and shared by both outlines, so they match: dashes of 5 points with gaps
    // of 4.
    static const platform::StrokeStyle style{1.5, platform::LineCap::butt, platform::LineJoin::miter, 10, {5, 4}, 0};
    return style;
}

const Animation& listSpring() {
    static const Animation a = Animation::spring(0.32, 0.8);
    return a;
}

void openFile(const ShelfItem& item) { platform::Workspace::shared()->open(item.url); }
void revealFile(const ShelfItem& item) { platform::Workspace::shared()->reveal({item.url}); }

// The button and menu actions both end here. The change to the list has to happen inside
// withAnimation, otherwise the tile would vanish without its scale and fade and its neighbours
// would jump into the gap.
void removeItem(const std::weak_ptr<ShelfStore>& weak, const ShelfItem& item) {
    auto shelf = weak.lock();
    if (!shelf) return;
    withAnimation(listSpring(), [&] { shelf->remove(item); });
}

// What a tile drags out: the file itself when it can be read, else nothing to take.
std::optional<DragItem> dragItem(const ShelfItem& item, const platform::ImageRef& preview) {
    // A drag item is returned in either case; without a readable file it holds the preview and an
    // empty path list.
    DragItem drag;
    drag.preview = preview;
    const auto path = item.url.filePath();
    // Checked when the drag begins and not when the tile is built, so a file deleted or locked in
    // between gives no path. A URL that is not a file has no path and skips the check.
    if (path && ::access(path->c_str(), R_OK) == 0) drag.filePaths = {path->string()};
    return drag;
}

// The actions run long after this function returns, so each one holds its own copy of the item and
// a weak pointer to the store.
std::shared_ptr<platform::Menu> tileMenu(const ShelfItem& item, const std::weak_ptr<ShelfStore>& shelf) {
    auto menu = std::make_shared<platform::Menu>();
    menu->addItem(platform::MenuItem::make("Open", [item] { openFile(item); }));
    menu->addItem(platform::MenuItem::make("Show in Files", [item] { revealFile(item); }));
    menu->addItem(platform::MenuItem::separator());
    menu->addItem(platform::MenuItem::make("Remove from Shelf", [item, shelf] { removeItem(shelf, item); }));
    return menu;
}

}  // namespace

View DropZone(bool isTargeted) {
    return Component([isTargeted] {
        // One animated number drives the fill, outline, text colour and scale, which keeps them in
        // step. Halfway, at t = 0.5, the outline's opacity is 0.2 + (0.6 - 0.2) * 0.5 = 0.4 and
        // the scale is 1.0075. The symbol and the text are picked by the flag itself, not by t.
        const double t = animated(isTargeted ? 1.0 : 0.0, Animation::spring(0.25, 0.7));
        auto lerp = [t](double off, double on) { return off + (on - off) * t; };
        const auto outline = RoundedRectangle(14);
        return ZStack({
                   outline.fill(Color::white(1, lerp(0.02, 0.08))),
                   outline.strokeBorder(Color::white(1, lerp(0.2, 0.6)), dashed()),
                   VStack(HorizontalAlignment::center, 5,
                          {Symbol(isTargeted ? "tray.and.arrow.down.fill" : "tray.and.arrow.down")
                               .font(platform::Font::system(20, platform::FontWeight::medium))
                               .contentTransition(ContentTransition::symbolReplace()),
                           Text(isTargeted ? ShelfPage::targetedText : ShelfPage::emptyText)
                               .font(platform::Font::system(12, platform::FontWeight::medium))
                               .lineLimit(1)})
                       .foregroundColor(Color::white(1, lerp(0.5, 0.9))),
               })
            .frame({.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity})
            .scaleEffect(lerp(1.0, 1.015))
            .accessibility({.identifier = std::string("shelf.dropZone")});
    });
}

View ShelfTile(const ShelfItem& item, std::shared_ptr<ShelfStore> shelf) {
    // The handlers below capture this pointer, so a tile that is still on screen or fading out
    // does not keep the store alive.
    std::weak_ptr<ShelfStore> weak = shelf;
    return Component([item, weak] {
        auto thumbnail = state<platform::ImageRef>(nullptr);
        auto hovered = state<bool>(false);
        auto& cache = ThumbnailCache::shared();
        const std::string key = item.url.absoluteString();
        // The icon stands in while the thumbnail is loading and also when loading gives no image.
        // Both are drawn in the same square frame, so the swap does not move the name below.
        const auto picture = thumbnail.get() ? thumbnail.get()
                                             : cache.icon(item.url, ShelfPage::thumbnailSize, 2);
        const std::string id = "shelf.tile." + item.id.uuidString();

        View content =
            VStack(HorizontalAlignment::center, 5,
                   {Image(picture, {.resizable = true})
                        .scaledToFit()
                        .frame(ShelfPage::thumbnailSize, ShelfPage::thumbnailSize)
                        .clipShape(RoundedRectangle(6)),
                    Text(item.displayName())
                        .font(platform::Font::system(10, platform::FontWeight::medium))
                        .foregroundColor(Color::white(1, 0.8))
                        .lineLimit(1)
                        .truncation(platform::TruncationMode::middle)
                        .frame({.width = ShelfPage::nameWidth})});

        // Fades the remove button and the tile's background together; the background reaches an
        // opacity of 0.1 at full hover.
        const double hoverOpacity = animated(hovered.get() ? 1.0 : 0.0, Animation::easeOut(0.12));
        // The button is in the tree only while the pointer is over the tile, so it cannot catch a
        // click meant for the tile at other times. The padding belongs to the button's content: 13
        // points plus 3 on each side make it 19 across.
        View removeButton = hovered.get()
                                ? Button(ZStack({Circle().fill(Color::gray().opacity(0.8)),
                                                 Symbol("xmark", 7).font(platform::Font::system(7, platform::FontWeight::bold))
                                                     .foregroundColor(Color::white())})
                                             .frame(13, 13)
                                             .padding(3),
                                         [weak, item] { removeItem(weak, item); })
                                      .help("Remove from shelf")
                                      .opacity(hoverOpacity)
                                      .accessibility({.label = std::string("Remove from shelf"),
                                                      .identifier = id + ".remove"})
                                : View();

        // The path is the tooltip of the tile's content; the tile's own hint is for assistive tools.
        return content.padding(6)
            .help(item.url.filePath() ? item.url.filePath()->string() : key)
            .background(RoundedRectangle(10).fill(Color::white(1, 0.1 * hoverOpacity)))
            .overlay(removeButton, Alignment::topTrailing())
            .contentShape(Rectangle())
            .onHover([hovered](bool inside) { withAnimation(Animation::easeOut(0.12), [&] { hovered.set(inside); }); })
            .onTapGesture(2, [item] { openFile(item); })
            .onDrag([item, picture] { return dragItem(item, picture); })
            .contextMenu([item, weak] { return tileMenu(item, weak); })
            .accessibility({.label = item.displayName(),
                            .identifier = id,
                            .hint = std::string(ShelfPage::tileHint),
                            .children = AccessibilityChildren::ignore})
            .task(key, [thumbnail, url = item.url, key]() -> platform::TaskHandle {
                auto& cache = ThumbnailCache::shared();
                // Shown again: the cache answers at once.
                if (auto it = cache.cache.find(key); it != cache.cache.end()) {
                    thumbnail.set(it->second);
                    // No load was started, so there is no task to hand back.
                    return {};
                }
                // The coroutine holds copies of the state handle and the URL, since it goes on
                // after the tile's build has ended. Setting the thumbnail builds the tile again
                // with the new picture; a null image leaves the icon in place.
                return platform::spawn([thumbnail, url]() -> platform::Task<> {
                    auto request = ThumbnailCache::shared().thumbnail(url, ShelfPage::thumbnailSize, 2);
                    auto image = co_await request;
                    thumbnail.set(image);
                });
            });
    });
}

View ShelfPanel(std::shared_ptr<ShelfStore> shelf, bool isDropTargeted) {
    // Reading through get() ties the page to the list, so adding the first file or removing the
    // last one switches between strip and drop area.
    const auto& items = shelf->items.get();
    if (items.empty()) return DropZone(isDropTargeted);
    // Tiles are keyed by the item's id and not by position, so a tile keeps its thumbnail and
    // hover state when one before it is removed.
    View strip = ScrollView(HStack(VerticalAlignment::center, ShelfPage::tileSpacing,
                                   {ForEach(items, [](const ShelfItem& i) { return i.id.uuidString(); },
                                            [shelf](const ShelfItem& i) {
                                                return ShelfTile(i, shelf).transition(
                                                    Transition::scale(0.6).combined(Transition::opacity()));
                                            })})
                                .padding({.top = 4, .leading = 2, .bottom = 4, .trailing = 2})
                                .frame({.maxHeight = platform::kInfinity}),
                            Axis::horizontal)
                     .accessibility({.identifier = std::string("shelf.strip")});
    // Lies over the whole strip, so it must not take hits, or the tiles beneath would get no
    // pointer events while it shows.
    View outline = isDropTargeted ? RoundedRectangle(14)
                                        .strokeBorder(Color::white(1, 0.5), dashed())
                                        .allowsHitTesting(false)
                                        .accessibility({.identifier = std::string("shelf.dropOutline")})
                                  : View();
    return strip.overlay(outline);
}

}  // namespace tolvin
