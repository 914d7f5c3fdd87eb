/*
 * Builds the tools page as one row: a round camera tile, and a note editor beside a column of two
 * buttons. The page, the tile and the editor capture their services weakly and lock them on each
 * run, drawing an empty view when the owner has gone. User input goes the other way, through
 * handlers that also hold the service weakly. Hover and focus are local state, and together they
 * decide when the island's panel may take the keyboard. Camera frames are cropped, mirrored and
 * converted in code, then cached by sequence number, so a redraw without a new frame converts
 * nothing.
 */
#include "app/Island/ToolsPage.h"

#include <algorithm>
#include <cmath>

#include "app/Island/IslandController.h"
#include "app/IslandKit/IslandHeaderRow.h"
#include "app/Island/IslandPanel.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Island/IslandNote.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Kit.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transition.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

// --- Buttons and actions -----------------------------------------------------------------------

ui::View SmallActionButton(std::string systemName, std::string help, std::function<void()> action) {
    // The closure keeps its own copy of `action`, so whatever that holds strongly lives as long as
    // the button. The callers here pass weak actions for that reason.
    return ui::Component([systemName, help, action] {
        auto hovered = ui::state(false);
        const bool over = hovered.get();
        ui::View label = ui::Symbol(systemName)
                             .font(Font::system(11, FontWeight::semibold))
                             .foregroundColor(Color::white().opacity(over ? 0.9 : 0.5))
                             .frame(22, 22)
                             .background(Color::white().opacity(over ? 0.1 : 0), ui::Circle())
                             .contentShape(ui::Circle());
        return ui::Button(label, action)
            .buttonStyle(PressableStyle())
            .onHover(hovered.setter())
            .help(help)
            .accessibility(ui::Accessibility{.label = help,
                                             .identifier = "tools.note." + systemName,
                                             .traits = ui::AccessibilityTrait::button});
    });
}

// Both handlers hold the hub weakly, so a button left on screen doesn't keep it alive.
ui::View NoteActions(std::shared_ptr<ToolsHub> tools) {
    std::weak_ptr<ToolsHub> weak = tools;
    return ui::VStack(ui::HorizontalAlignment::center, 4,
                      {
                          SmallActionButton("square.and.pencil", "New note",
                                            ui::weakAction(weak, [](ToolsHub& hub) { hub.notes()->newNote(""); })),
                          SmallActionButton("folder", "Show notes in Files", ui::weakAction(weak, [](ToolsHub& hub) {
                                                // Flushing comes before the folder check, so that
                                                // text still waiting to be saved can reach the disk
                                                // before the folder is looked for.
                                                hub.notes()->flush();
                                                const auto& folder = hub.notes()->files().directory();
                                                // Nothing to show before the first note was written.
                                                if (platform::FileManager::defaultManager()->itemKind(folder) !=
                                                    platform::ItemKind::directory)
                                                    return;
                                                if (auto workspace = platform::Workspace::shared())
                                                    workspace->open(platform::URL::fileURL(folder.string()));
                                            })),
                          ui::Spacer(0),
                      })
        .frame(ui::Frame{.width = 22});
}

// --- The note field ------------------------------------------------------------------------------

ui::View IslandKeyboard(bool enabled, std::weak_ptr<IslandPanel> panel) {
    // This runs on each rebuild, so a change of `enabled` reaches the panel while the view is
    // already on screen, when `onAppear` doesn't run again.
    if (auto p = panel.lock()) p->setAcceptsKeyboard(enabled);
    return ui::ColorView(Color::clear())
        .allowsHitTesting(false)
        .accessibilityHidden()
        .onAppear([panel, enabled] {
            if (auto p = panel.lock()) p->setAcceptsKeyboard(enabled);
        })
        .onDisappear([panel] {
            // A panel that has already gone needs no cleanup. Otherwise the panel stops accepting
            // the keyboard first, and then the focus is cleared, whatever `enabled` was last.
            auto p = panel.lock();
            if (!p) return;
            p->setAcceptsKeyboard(false);
            // The editor loses the keyboard with the field.
            if (const auto& host = p->window()->contentHost()) host->clearFocus();
        });
}

ui::View IslandNoteField(std::shared_ptr<ToolsHub> tools, Color tint, std::weak_ptr<IslandPanel> panel) {
    std::weak_ptr<ToolsHub> weak = tools;
    return ui::Component([weak, tint, panel] {
        auto hovered = ui::state(false);
        auto focused = ui::state(false);
        auto tools = weak.lock();
        if (!tools) return ui::View();
        // With no selected note the editor starts from an empty string, which also brings up the
        // placeholder.
        const auto selected = tools->notes()->selected();
        const std::string text = selected ? selected->text : std::string();
        const bool over = hovered.get(), focus = focused.get();
        // Runs from 0 to 1 over 0.15 seconds as focus arrives, and back as it leaves. Only the
        // border uses it; the background switches at once.
        const double lit = ui::animated(focus ? 1.0 : 0.0, ui::Animation::easeOut(0.15));
        // Each edit passes the whole new text to the notes and stamps the hub's `lastTyping` with
        // the current time, so other code can tell how recently the user typed.
        auto onEdit = ui::weakAction(weak, [](ToolsHub& hub, const std::string& next) {
            hub.notes()->edit(next);
            hub.lastTyping = platform::currentClock()->now();
        });
        ui::View editor = ui::TextEditor(text, onEdit,
                                         ui::TextEditorOptions{.identifier = "tools.note.editor",
                                                               .label = "Note",
                                                               .onFocusChange = focused.setter(),
                                                               .tint = tint})
                              .font(Font::system(12))
                              .foregroundColor(Color::white().opacity(0.9))
                              .padding(ui::Padding{.vertical = 6, .leading = 5, .trailing = 5});
        // Lies above the editor in the stack, so it must refuse hits or it would take the click
        // meant to place the cursor.
        ui::View placeholder = ui::Text(std::string(IslandNote::placeholder))
                                   .font(Font::system(12))
                                   .foregroundColor(Color::white().opacity(0.32))
                                   .lineLimit(1)
                                   .padding(ui::Padding{.top = 6, .leading = 10})
                                   .frame(ui::Frame{.maxWidth = platform::kInfinity,
                                                    .maxHeight = platform::kInfinity,
                                                    .alignment = ui::Alignment::topLeading()})
                                   .allowsHitTesting(false);
        // At `lit` 0 this is the faint white line, at 1 the tint at 0.55 opacity.
        const Color border = Color::white().opacity(0.06).mix(tint.opacity(0.55), lit);
        // The keyboard is allowed on hover as well as on focus: hover lets the panel accept it
        // before the click that focuses the editor, and focus keeps it when the pointer moves away
        // during typing. Leaving the screen flushes the notes, so the last edits don't depend on a
        // later save.
        return ui::ZStack({editor, text.empty() ? placeholder : ui::View()}, ui::Alignment::topLeading())
            .background(Color::white().opacity(over || focus ? 0.08 : 0.05), ui::RoundedRectangle(12))
            .overlay(ui::RoundedRectangle(12).strokeBorder(border, 1).allowsHitTesting(false))
            .overlay(IslandKeyboard(over || focus, panel))
            .onHover(hovered.setter())
            .onDisappear(ui::weakAction(weak, [](ToolsHub& hub) { hub.notes()->flush(); }))
            .accessibility(ui::Accessibility{.identifier = "tools.note", .hint = "Saved on this computer as you type"});
    });
}

// --- The camera tile ----------------------------------------------------------------------------

platform::ImageRef mirrorImage(const platform::VideoFrame& frame, int side, double scale) {
    // Rows may be padded, so `stride` can exceed four bytes a pixel but never be less, and the
    // buffer must hold every full row. The loops below index without further checks and rely on
    // this.
    if (frame.width <= 0 || frame.height <= 0 || side <= 0 || frame.stride < frame.width * 4 ||
        frame.pixels.size() < std::size_t(frame.stride) * std::size_t(frame.height))
        return nullptr;
    // The middle square of the frame, sampled bilinearly, x reversed.
    const double crop = std::min(frame.width, frame.height);
    // Margins that centre the square. A 1280 by 720 frame gives `crop` 720, `x0` 280 and `y0` 0.
    const double x0 = (frame.width - crop) / 2, y0 = (frame.height - crop) / 2;
    // Source pixels per output pixel: 720 / 148 is about 4.86 for a 148-pixel side.
    const double step = crop / side;
    std::vector<std::uint8_t> out(std::size_t(side) * std::size_t(side) * 4);
    const std::uint8_t* src = frame.pixels.data();
    const int maxX = frame.width - 1, maxY = frame.height - 1;
    for (int y = 0; y < side; ++y) {
        // The halves map pixel centre to pixel centre. When enlarging, the first centre falls
        // outside the frame: 2 source pixels to 4 output pixels gives 0.25 - 0.5 = -0.25, which
        // the clamp turns into 0.
        const double sy = std::clamp(y0 + (y + 0.5) * step - 0.5, 0.0, double(maxY));
        const int iy = int(sy);
        // On the last row the lower neighbour is the row itself, so the read stays inside the
        // buffer.
        const int iy1 = std::min(iy + 1, maxY);
        // The fraction as a weight from 0 to 255 in 256ths, which keeps the blending below in
        // integers.
        const int fy = int((sy - iy) * 256);
        const std::uint8_t* row0 = src + std::size_t(iy) * std::size_t(frame.stride);
        const std::uint8_t* row1 = src + std::size_t(iy1) * std::size_t(frame.stride);
        std::uint8_t* o = out.data() + std::size_t(y) * std::size_t(side) * 4;
        for (int x = 0; x < side; ++x) {
            // Counting from the right edge is what mirrors the picture. In the 1280 by 720 example
            // with side 148, output column 0 reads near source column 997 and column 147 near 282.
            const double sx = std::clamp(x0 + (side - 1 - x + 0.5) * step - 0.5, 0.0, double(maxX));
            const int ix = int(sx);
            const int ix1 = std::min(ix + 1, maxX);
            const int fx = int((sx - ix) * 256);
            const std::uint8_t *a = row0 + ix * 4, *b = row0 + ix1 * 4, *c = row1 + ix * 4, *d = row1 + ix1 * 4;
            // BGRA in, RGBA out.
            for (int k = 0; k < 3; ++k) {
                // The weights on each axis add up to 256, so both passes scale by 65536 and the
                // shift by 16 undoes it. With `a` 100, `b` 200, `fx` 64 and an identical lower
                // row, `top` is 32000 and the result 125. The largest sum, 255 * 65536, fits an
                // int.
                const int top = a[k] * (256 - fx) + b[k] * fx, bottom = c[k] * (256 - fx) + d[k] * fx;
                o[2 - k] = std::uint8_t((top * (256 - fy) + bottom * fy) >> 16);
            }
            // The source's fourth byte is ignored; the picture is fully opaque.
            o[3] = 255;
            o += 4;
        }
    }
    return platform::Image::make(side, side, std::move(out), scale);
}

namespace {

// The preview alone: the one part of the tile a new frame draws again.
ui::View MirrorPreview(std::weak_ptr<CameraMirror> weak, double diameter) {
    return ui::Component([weak, diameter] {
        // The pair holds the sequence number and the picture made from it. It sits behind a shared
        // pointer so it can be changed in place while drawing, without going through a state
        // setter.
        auto cache = ui::state(std::make_shared<std::pair<std::uint64_t, platform::ImageRef>>());
        auto mirror = weak.lock();
        if (!mirror) return ui::View();
        // The value isn't used; reading it ties this component to the arrival of frames.
        mirror->frameTick.get();
        auto* source = mirror->source();
        const auto frame = source ? source->latestFrame() : nullptr;
        ui::View picture = ui::ColorView(Color::black());
        if (frame) {
            auto& kept = *cache.get();
            // The null check matters for a first frame numbered 0, which would otherwise match the
            // empty cache. A 74-point tile asks for 148 pixels a side.
            if (!kept.second || kept.first != frame->sequence) {
                // Pixels for the tile's size at the usual scale of 2: no larger than drawn.
                kept.second = mirrorImage(*frame, int(std::ceil(diameter * 2)), 2);
                kept.first = frame->sequence;
            }
            // A frame that couldn't be converted leaves the black disc in place, as does having no
            // frame yet.
            if (kept.second) picture = ui::Image(kept.second).resizable();
        }
        return picture.frame(diameter, diameter).clipShape(ui::Circle());
    });
}

}  // namespace

ui::View MirrorTile(std::shared_ptr<CameraMirror> mirror, Color tint, double diameter) {
    std::weak_ptr<CameraMirror> weak = mirror;
    return ui::Component([weak, tint, diameter] {
        auto hovered = ui::state(false);
        auto mirror = weak.lock();
        if (!mirror) return ui::View();
        const MirrorPolicy policy = mirror->policy.get();
        mirror->frameTick.get();  // the source's start changes what shows
        const bool shown = policy.isVisible();
        auto* source = mirror->source();
        // True only with a non-null source, which the `problem()` call below relies on. Hidden,
        // not allowed or not yet started all count as no problem.
        const bool started = shown && policy.access == MirrorPolicy::Access::allowed && source && source->hasStarted();
        // A camera that is not there, or would not open, is said so rather than shown as a dark ring.
        const auto problem = started ? source->problem() : platform::CameraProblem::none;
        const bool preview = started && problem == platform::CameraProblem::none;
        const double on = ui::animated(shown ? 1.0 : 0.0, ui::Animation::easeOut(0.18));
        // The caption starts as the idle one and the first matching case replaces it: refused
        // access, then a camera problem, then waiting. Waiting is also chosen while the preview
        // runs, but `middle` then shows the picture instead.
        std::string symbol = "camera.aperture", caption = "Camera";
        if (shown && policy.access == MirrorPolicy::Access::denied) {
            symbol = "video.slash";
            caption = "Not allowed";
        } else if (problem != platform::CameraProblem::none) {
            symbol = "video.slash";
            caption = problem == platform::CameraProblem::noDevice ? "No camera" : "Unavailable";
        } else if (shown) {
            symbol = "hourglass";
            caption = "Waiting";
        }
        const double ink = 0.55 + 0.15 * on;
        ui::View middle =
            preview ? MirrorPreview(weak, diameter).transition(ui::Transition::opacity())
                    : ui::VStack(ui::HorizontalAlignment::center, 5,
                                 {
                                     ui::Symbol(symbol).font(Font::system(17, FontWeight::regular)),
                                     ui::Text(caption).font(Font::system(10, FontWeight::medium)).lineLimit(1).minimumScaleFactor(0.8),
                                 })
                          .foregroundColor(Color::white().opacity(ink))
                          .padding(8)
                          .accessibilityIdentifier("tools.mirror.caption");
        // As `on` goes from 0 to 1 the tinted fill fades out, while the ring turns from faint
        // white to the tint and thickens from 1 to 1.5 points.
        ui::View label =
            ui::ZStack({
                           ui::Circle().fill(Color::white().opacity(hovered.get() ? 0.1 : 0.06)),
                           ui::Circle().fill(tint.opacity(0.1 * (1 - on))),
                           middle,
                           ui::Circle().strokeBorder(Color::white().opacity(0.1).mix(tint.opacity(0.7), on), 1 + 0.5 * on),
                       })
                .frame(diameter, diameter)
                .contentShape(ui::Circle());
        // The whole circle is the switch, in the error states too. Leaving the screen calls
        // `dismiss()`, so the mirror learns of it without a click.
        return ui::Button(label, ui::weakAction(weak, [](CameraMirror& m) { m.toggle(); }))
            .buttonStyle(PressableStyle())
            .onHover(hovered.setter())
            .onDisappear(ui::weakAction(weak, [](CameraMirror& m) { m.dismiss(); }))
            .help(shown ? "Turn the camera off" : "See yourself in the camera")
            .accessibility(ui::Accessibility{
                .label = shown ? "Camera on" : "Camera",
                .identifier = "tools.mirror",
                .hint = shown ? "Click to turn the camera off" : "Click to see yourself; nothing is recorded",
                .traits = ui::AccessibilityTrait::button});
    });
}

// --- The page -------------------------------------------------------------------------------------

ui::View ToolsPage(std::shared_ptr<IslandController> island, bool large) {
    std::weak_ptr<IslandController> weak = island;
    return ui::Component([weak, large] {
        auto island = weak.lock();
        if (!island) return ui::View();
        const Color tint = island->nowPlaying()->tint();
        const auto& mirror = island->appearance().mirror();
        const auto& tools = island->tools();
        // A missing hub hides the note part, so the calls below that take `tools` get a non-null
        // pointer.
        const bool notes = tools && island->features()->isActive(FeatureCatalog::notes);
        std::vector<ui::View> row;
        // The tile and the notes carry fixed ids, so each can keep its identity when the other is
        // switched on or off.
        if (mirror->enabled.get()) row.push_back(MirrorTile(mirror, tint, large ? 132 : 74).id("tools.mirror"));
        if (notes) {
            // The editor takes the width the buttons leave. On the large page the height stops at
            // 180 points; otherwise it fills what there is.
            row.push_back(ui::HStack(ui::VerticalAlignment::center, 6,
                                     {
                                         IslandNoteField(tools, tint, island->panel())
                                             .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity}),
                                         NoteActions(tools),
                                     })
                              .frame(ui::Frame{.maxWidth = platform::kInfinity,
                                               .maxHeight = large ? 180.0 : platform::kInfinity})
                              .id("tools.notes"));
        }
        // With both parts off the row is empty, yet the frame still fills the page.
        return ui::HStack(ui::VerticalAlignment::center, large ? 18 : 12, std::move(row))
            .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity})
            .accessibilityIdentifier("tools.page");
    });
}

}  // namespace tolvin
