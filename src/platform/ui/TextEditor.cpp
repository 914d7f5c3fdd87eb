/*
 * Lays out, draws and edits wrapped multi-line text with Pango, as an editor or as read-only text
 * that can be selected and copied. The node itself is a description: caret, selection, composition
 * and scroll live in a TextEditing object stored under the element's key, so they outlast the
 * node. Placing copies the node's text into that object, lays it out with the input method's
 * composition inserted, and builds closures for drawing, keys, dragging and the wheel. Those
 * closures share the TextEditing object but keep the layout and offsets of the placement that made
 * them. Offsets are UTF-8 bytes, and an offset into the laid-out text differs from one into the
 * edited text while a composition is present.
 */
#include <pango/pango.h>

#include <algorithm>
#include <cmath>

#include "platform/graphics/Text.h"
#include "platform/ui/Element.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/Nodes.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

namespace {
namespace editor {

// The layout width, the drawing origin and the hit test each use this inset; they have to agree,
// or presses land beside the drawn characters.
constexpr double kInset = 0;

// UTF-8 bytes of the form 10xxxxxx continue a character, so an offset must not stop on one.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Moves a byte index on by `trailing` characters (Pango's answer to a hit or a column).
std::size_t withTrailing(const std::string& t, std::size_t i, int trailing) {
    for (int k = 0; k < trailing && i < t.size(); ++k) {
        ++i;
        while (i < t.size() && continuation(t[i])) ++i;
    }
    return std::min(i, t.size());
}

// Converts Pango units to layout points, before scrolling. The index counts bytes of the laid-out
// text, composition included.
Rect caretRect(PangoLayout* layout, std::size_t index) {
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, int(index), &strong, nullptr);
    return {double(strong.x) / PANGO_SCALE, double(strong.y) / PANGO_SCALE, 1, double(strong.height) / PANGO_SCALE};
}

// The index on the line `delta` lines from the caret's, at column `x`; the text's ends past the
// first and last lines.
std::size_t lineStep(PangoLayout* layout, const std::string& text, std::size_t caret, int delta, double x) {
    int line = 0, xPos = 0;
    pango_layout_index_to_line_x(layout, int(caret), 0, &line, &xPos);
    const int target = line + delta;
    // Up from the first line goes to the start of the text, and Down from the last line to its
    // end.
    if (target < 0) return 0;
    if (target >= pango_layout_get_line_count(layout)) return text.size();
    PangoLayoutLine* l = pango_layout_get_line_readonly(layout, target);
    int index = 0, trailing = 0;
    pango_layout_line_x_to_index(l, int(std::lround(x * PANGO_SCALE)), &index, &trailing);
    // A wrapped line's trailing position is the next line's start: stay on this one.
    std::size_t i = withTrailing(text, std::size_t(std::max(0, index)), trailing);
    const std::size_t end = std::size_t(l->start_index + l->length);
    // An empty line is left out because the byte before its end is the previous line's break. In
    // "a\n\nb" the middle line starts and ends at 2, and stepping back to 1 would put the caret on
    // the first line.
    if (target + 1 < pango_layout_get_line_count(layout) && i >= end && end > std::size_t(l->start_index))
        i = end > 0 && text[end - 1] == '\n' ? end - 1 : end;
    return std::min(i, text.size());
}

// The ends of the caret's line (without its line break).
std::pair<std::size_t, std::size_t> lineEnds(PangoLayout* layout, const std::string& text, std::size_t caret) {
    int line = 0, xPos = 0;
    pango_layout_index_to_line_x(layout, int(caret), 0, &line, &xPos);
    PangoLayoutLine* l = pango_layout_get_line_readonly(layout, line);
    std::size_t start = std::size_t(l->start_index), end = std::min(text.size(), start + std::size_t(l->length));
    if (end > start && text[end - 1] == '\n') --end;
    return {start, end};
}

// The keys read-only text takes: moving over it (the selection with Shift), Ctrl+A and Ctrl+C.
bool readOnlyKey(const KeyPress& k) {
    switch (k.keyCode) {
        case KeyCode::leftArrow:
        case KeyCode::rightArrow:
        case KeyCode::upArrow:
        case KeyCode::downArrow:
        case KeyCode::home:
        case KeyCode::end: return true;
        default: break;
    }
    // With option held the combination is not a shortcut, the same rule keyPress applies before
    // its own command keys.
    const bool command = k.isCommand() && !(k.modifiers & ModifierFlags::option);
    return command && (k.keyCode == KeyCode::a || k.keyCode == KeyCode::c);
}

class TextEditorNode final : public ViewNode {
public:
    TextEditorNode(std::string text, std::function<void(const std::string&)> onChange, TextEditorOptions options,
                   bool readOnly = false)
        : text_(sanitizeUTF8(text)), onChange_(std::move(onChange)), options_(std::move(options)), readOnly_(readOnly) {
        // Only read-only text is sized by its content, so its hash has to change with the text;
        // the editor's size does not depend on text_.
        if (readOnly_) layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::text)).add(text_).add(std::uint64_t(1)).done();
    }

    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        // Read-only text takes the size of its wrapped lines, as a Text does.
        if (readOnly_) return fittedSize(p, ctx);
        TextOptions o = ctx.environment().textOptions();
        const double line = std::ceil(measureText("Ag", o.font).height);
        double w = p.width.value_or(160), h = p.height.value_or(line * 3);
        // An unbounded proposal falls back to the same defaults as a missing one. With a line
        // height of 17, no height gives 51, and a proposed height of 10 is raised to 17.
        if (!std::isfinite(w)) w = 160;
        if (!std::isfinite(h)) h = line * 3;
        return {std::max(0.0, w), std::max(line, h)};
    }

    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    Size fittedSize(const ProposedSize& p, const LayoutContext& ctx) const {
        const TextOptions o = ctx.environment().textOptions();
        Size proposal{p.width.value_or(kInfinity), kInfinity};
        // A width of zero or less cannot be wrapped to, so the text is measured unwrapped for its
        // height and the width is reported as 0.
        if (p.width && !(*p.width > 0)) proposal.width = kInfinity;
        Size s = ctx.pass().text->measure(text_, o, proposal);
        // Rounds up to a 64th of a point, so 100.01 becomes 100.015625: the size handed back is
        // not narrower than the text measured, which could wrap the last word when placed.
        const double w = p.width && !(*p.width > 0) ? 0 : std::ceil(s.width * 64) / 64;
        return {w, std::ceil(s.height * 64) / 64};
    }

    std::string text_;
    // Null for SelectableText; commit checks before calling it.
    std::function<void(const std::string&)> onChange_;
    TextEditorOptions options_;
    bool readOnly_ = false;
};

Element TextEditorNode::place(const Rect& r, const LayoutContext& ctx) const {
    const auto& env = ctx.environment();
    Element e;
    e.kind = readOnly_ ? "SelectableText" : "TextEditor";
    e.frame = r;
    e.key = ctx.path();
    e.hitArea = HitArea::frame;
    e.isEnabled = env.isEnabled;
    if (readOnly_) {
        e.text = text_;
        e.accessibility.traits = AccessibilityTrait::staticText;
    } else {
        e.accessibility.value = text_;
    }
    e.accessibility.label = options_.label;
    if (!options_.identifier.empty()) e.accessibility.identifier = options_.identifier;

    // The path is the identity of the editing state: the first placement under a key creates it
    // and later ones find it again. The cast below relies on this key holding nothing but a
    // TextEditing.
    auto& slot = ctx.pass().state->custom[e.key];
    if (!slot) {
        auto fresh = std::make_shared<TextEditing>();
        // Makes insert keep line breaks as '\n'; without it pasted lines would be joined with
        // spaces.
        fresh->multiline = true;
        slot = fresh;
    }
    auto editing = std::static_pointer_cast<TextEditing>(slot);
    // Text equal to the buffer leaves caret and selection alone; different text replaces the
    // buffer and sends the caret to its end. The owner therefore has to pass back what onChange
    // delivered, or the next placement undoes the edit.
    editing->setText(text_);
    const bool focused = ctx.pass().state->focused == e.key;

    TextOptions o = env.textOptions();
    // Read-only text keeps the environment's limit, so it is laid out with the options fittedSize
    // measured with.
    if (!readOnly_) o.lineLimit = 0;
    const std::string& preedit = editing->preedit();
    // The composition occupies [pre0, pre1) of the shown text but is not in the edited text. With
    // the caret at 3 and two bytes composed, these are 3 and 5, and the caret is drawn at 5.
    const std::size_t pre0 = editing->caret(), pre1 = pre0 + preedit.size();
    std::string shown = editing->text();
    if (!preedit.empty()) shown.insert(pre0, preedit);
    // Read-only text is laid out as a Text is, with a hair of slack against rounding.
    const double width = readOnly_ ? r.width() + 0.02 : std::max(1.0, r.width() - 2 * kInset);
    auto layout = ctx.pass().text->layout(shown, o, {width, kInfinity});
    PangoLayout* pl = layout->native();

    // Follow the caret when it moved; otherwise keep the wheel's scroll.
    const Rect caret = caretRect(pl, pre1);
    const double visible = std::max(1.0, r.height());
    const double contentH = std::max(layout->size().height, caret.maxY());
    // Scrolls by the least that shows the caret: with 60 points visible and a caret from 80 to 96,
    // scrollY becomes 36. Comparing with the last followed offset keeps a redraw from pulling the
    // view back after the wheel moved it.
    if (editing->followedCaret != pre1) {
        if (caret.minY() < editing->scrollY) editing->scrollY = caret.minY();
        if (caret.maxY() > editing->scrollY + visible) editing->scrollY = caret.maxY() - visible;
        editing->followedCaret = pre1;
    }
    // The text may have shrunk or the frame grown since the last placement. The inner max keeps
    // the upper bound from falling below 0, which std::clamp requires.
    editing->scrollY = std::clamp(editing->scrollY, 0.0, std::max(0.0, contentH - visible));
    const double scroll = editing->scrollY;

    // The selection's rectangles, line by line.
    std::vector<Rect> selection;
    const std::size_t selA = editing->selection().first, selB = editing->selection().second;
    const bool composing = !preedit.empty();
    // Selection offsets refer to the text without the composition, so they would not match this
    // layout while composing.
    if (focused && selB > selA && !composing) {
        PangoLayoutIter* it = pango_layout_get_iter(pl);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            const std::size_t ls = std::size_t(line->start_index), le = ls + std::size_t(line->length);
            const std::size_t a = std::max(selA, ls), b = std::min(selB, le);
            // For "ab\ncd" with 1 to 4 selected, the first line covers 1 to 2 and its break is
            // selected too; the second covers 3 to 4. An empty line inside the selection has a ==
            // b and gets a rectangle through this flag alone.
            const bool breakSelected = selB > le && selA <= le && le < shown.size();
            if (a < b || breakSelected) {
                int* ranges = nullptr;
                int n = 0;
                // One line can yield several ranges when left-to-right and right-to-left text mix.
                // The indices are clamped to the line because Pango stretches a range to the
                // layout's edge when they reach past it.
                pango_layout_line_get_x_ranges(line, int(a), int(std::max(a, b)), &ranges, &n);
                const double y = double(logical.y) / PANGO_SCALE, h = double(logical.height) / PANGO_SCALE;
                for (int k = 0; k < n; ++k) {
                    double x0 = double(ranges[2 * k]) / PANGO_SCALE, x1 = double(ranges[2 * k + 1]) / PANGO_SCALE;
                    selection.push_back({x0, y, std::max(0.0, x1 - x0), h});
                }
                if (breakSelected) {
                    // The line's break: a little room after its text.
                    const double x = n > 0 ? double(ranges[2 * n - 1]) / PANGO_SCALE : double(logical.x + logical.width) / PANGO_SCALE;
                    selection.push_back({x, y, 4, h});
                }
                // Pango allocates the array on each call and the caller frees it; the last use is
                // the break's x just above.
                g_free(ranges);
            }
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
    Rect composition{};
    if (composing) {
        const Rect a = caretRect(pl, pre0);
        // A one-point underline at the foot of the line where the composition starts; the max
        // prevents a negative width when its end lies further left.
        composition = {a.minX(), a.maxY() - 1, std::max(0.0, caret.minX() - a.minX()), 1};
    }

    const Paint ink = env.foregroundPaint(r);
    const Color inkColor = env.foreground();
    const Color tint = options_.tint.value_or(Color(0.35, 0.6, 1.0));
    // A local copy, so that the [=] closure below does not capture `this` and depend on the node's
    // lifetime.
    const bool readOnly = readOnly_;
    // Selection goes beneath the text and the caret above it. The origin is shifted up by the
    // scroll, and the clip hides lines outside the frame.
    e.draw = [=](platform::Canvas& c) {
        c.save();
        c.clipToRect(r);
        const Point origin{r.minX() + kInset, r.minY() - scroll};
        for (const auto& s : selection)
            c.fillRect(Rect{origin.x + s.minX(), origin.y + s.minY(), s.width(), s.height()}, Color(tint.r, tint.g, tint.b, 0.35));
        if (composing)
            c.fillRect(Rect{origin.x + composition.minX(), origin.y + composition.minY(), composition.width(), 1}, inkColor);
        c.drawText(*layout, origin, ink);
        // A selection replaces the caret, except while composing, when the selection is not drawn
        // and the caret marks the composition's end.
        if (focused && !readOnly && (selA == selB || composing))
            c.fillRect(Rect{origin.x + caret.minX() - 0.5, origin.y + caret.minY(), 1.5, caret.height()}, tint);
        c.restore();
    };

    auto& in = e.ensureHandlers().input;
    in.focusable = e.isEnabled;
    // Read-only text can hold the focus, which its selection and copy keys need, but is not a stop
    // for Tab.
    in.tabStop = !readOnly_;
    in.cursor = Cursor::iBeam;
    in.focusChanged = options_.onFocusChange;
    auto onChange = onChange_;
    const std::size_t maxLength = options_.maxLength;
    // Runs after a handled key: reports the text only if it differs from the copy taken before the
    // key, so plain caret moves do not call onChange.
    auto commit = [editing, onChange](const std::string& before, const KeyContext& kc) {
        if (editing->text() != before && onChange) onChange(editing->text());
        if (editing->hasSelection()) kc.setSelection(editing->selectedText());
    };
    // Returns whether the key was taken. False is returned before commit, so those paths must not
    // have changed the text.
    in.keyPress = [editing, layout, maxLength, commit, composing, readOnly](const KeyPress& k, const KeyContext& kc) -> bool {
        // Read-only text moves and extends its selection and copies; nothing changes the text.
        if (readOnly && (k.preedit || !readOnlyKey(k))) return false;
        if (k.preedit) {
            editing->setPreedit(*k.preedit);
            return true;
        }
        // Characters arriving end the composition; it is dropped before they are inserted, or it
        // would be shown beside them.
        if (!k.characters.empty()) editing->setPreedit("");
        const std::string before = editing->text();
        const bool shift = k.isShift(), cmd = k.isCommand();
        PangoLayout* pl = layout->native();
        const bool vertical = k.keyCode == KeyCode::upArrow || k.keyCode == KeyCode::downArrow;
        // The remembered column lasts only through a run of Up and Down keys, so that passing a
        // short line does not lose the column of a longer one.
        if (!vertical) editing->goalX.reset();
        switch (k.keyCode) {
            case KeyCode::leftArrow: editing->moveLeft(shift, cmd); break;
            case KeyCode::rightArrow: editing->moveRight(shift, cmd); break;
            case KeyCode::upArrow:
            case KeyCode::downArrow: {
                // The layout contains the composition, so its line offsets would not fit the
                // edited text. Home and End go to the ends of the whole text for the same reason.
                if (composing) return true;
                const double x = editing->goalX.value_or(caretRect(pl, editing->caret()).minX());
                editing->goalX = x;
                editing->setCaret(lineStep(pl, editing->text(), editing->caret(), k.keyCode == KeyCode::upArrow ? -1 : 1, x),
                                  shift);
                break;
            }
            case KeyCode::home:
                if (cmd || composing) editing->moveToStart(shift);
                else editing->setCaret(lineEnds(pl, editing->text(), editing->caret()).first, shift);
                break;
            case KeyCode::end:
                if (cmd || composing) editing->moveToEnd(shift);
                else editing->setCaret(lineEnds(pl, editing->text(), editing->caret()).second, shift);
                break;
            case KeyCode::deleteKey: editing->deleteBackward(cmd); break;
            case KeyCode::forwardDelete: editing->deleteForward(cmd); break;
            case KeyCode::returnKey:
            case KeyCode::keypadEnter: editing->insert("\n", maxLength); break;
            case KeyCode::escape:
            case KeyCode::tab: return false;
            default:
                // Command together with option falls through to the insertion below, so characters
                // typed that way still arrive as text.
                if (cmd && !(k.modifiers & ModifierFlags::option)) {
                    switch (k.keyCode) {
                        case KeyCode::a: editing->selectAll(); break;
                        case KeyCode::c:
                            if (editing->hasSelection()) kc.setClipboard(editing->selectedText());
                            break;
                        case KeyCode::x:
                            if (editing->hasSelection()) {
                                // The copy has to come first, since deleting the selection leaves
                                // nothing to read.
                                kc.setClipboard(editing->selectedText());
                                editing->deleteSelection();
                            }
                            break;
                        case KeyCode::v: editing->insert(kc.clipboard(), maxLength); break;
                        default: return false;
                    }
                    break;
                }
                if (k.characters.empty()) return false;
                editing->insert(k.characters, maxLength);
        }
        commit(before, kc);
        return true;
    };
    // Maps a point in the element to an offset in the edited text, using the scroll of this
    // placement. With pre0 at 3 and pre1 at 5, a hit at 2 stays 2, one at 4 inside the composition
    // becomes 3, and one at 7 becomes 5.
    auto indexAt = [layout, scroll, pre0, pre1](Point local) {
        int index = 0, trailing = 0;
        pango_layout_xy_to_index(layout->native(), int(std::lround((local.x - kInset) * PANGO_SCALE)),
                                 int(std::lround((local.y + scroll) * PANGO_SCALE)), &index, &trailing);
        std::size_t i = withTrailing(layout->text(), std::size_t(std::max(0, index)), trailing);
        return i <= pre0 ? i : i < pre1 ? pre0 : i - (pre1 - pre0);
    };
    DragGesture select;
    // Zero distance lets a press without movement reach onChanged and place the caret.
    select.minimumDistance = 0;
    select.onChanged = [editing, indexAt](const DragValue& v) {
        // Counted once per gesture: onChanged runs again as the pointer moves, and further calls
        // to press would be taken for more clicks.
        if (!editing->isPressing()) editing->press(v.time, v.startLocation);
        editing->goalX.reset();
        const std::size_t from = indexAt(v.startLocation), to = indexAt(v.location);
        if (editing->clicks() == 1) {
            editing->select(from, to);
        } else if (editing->clicks() == 2) {
            // The word first pressed stays selected whichever way the drag goes. In "one two six",
            // pressing "two" (4 to 7) and dragging to 1 selects from 7 back to 0; dragging to 9
            // selects from 4 to 11.
            auto range = editing->wordRange(from);
            if (to < range.first) editing->select(range.second, editing->wordRange(to).first);
            else if (to > range.second) editing->select(range.first, editing->wordRange(to).second);
            else editing->select(range.first, range.second);
        } else {
            editing->selectAll();
        }
    };
    // Ends the press, so the next gesture is counted as a new click.
    select.onEnded = [editing](const DragValue&) { editing->release(); };
    e.handlers->drag = select;
    // Read-only text never scrolls itself: the wheel goes on to what holds it.
    if (readOnly_) return e;
    const double limit = std::max(0.0, contentH - visible);
    // Moves scrollY within the bounds used at placement and leaves followedCaret alone, so the
    // next placement keeps this position unless the caret moves.
    e.handlers->scrollWheel = [editing, limit](const ScrollEvent& ev) {
        editing->scrollY = std::clamp(editing->scrollY + ev.deltaY, 0.0, limit);
    };
    return e;
}

}  // namespace editor
}  // namespace

View TextEditor(std::string text, std::function<void(const std::string&)> onChange, TextEditorOptions options) {
    return View(std::make_shared<editor::TextEditorNode>(std::move(text), std::move(onChange), std::move(options)));
}

View SelectableText(std::string text, SelectableTextOptions options) {
    TextEditorOptions o;
    o.identifier = std::move(options.identifier);
    o.label = std::move(options.label);
    o.tint = options.tint;
    // No change callback is needed: the read-only key filter lets through movement, select all and
    // copy, none of which edits the text.
    return View(std::make_shared<editor::TextEditorNode>(std::move(text), nullptr, std::move(o), true));
}

}  // namespace platform::ui
