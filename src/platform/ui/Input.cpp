// View modifiers for keys, focus, menus, cursors, popovers and drag and drop.
#include "platform/ui/Input.h"

#include "platform/ui/Element.h"
#include "platform/ui/Nodes.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Turns key presses into window commands, cursors into theme names, and view modifiers into
// entries in an element's input handlers. Except for the popover, the modifiers go through
// inputEffect, which wraps the view in an EffectNode holding a callback. The callback gets the
// element and the layout context, settles whether the element is enabled, creates its handlers if
// there are none, and then stores the caller's closure or value there. A second modifier writing
// the same slot on the same element replaces the first, while commands add up in a list.
std::optional<Command> commandForKey(const KeyPress& key) {
    // Other modifier bits are masked out and cannot spoil a match, but these four must match
    // exactly: Ctrl+C gives copy, Ctrl+Shift+C gives nothing.
    const std::uint32_t mods = key.modifiers & (ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option | ModifierFlags::command);
    if (mods == 0 && key.keyCode == KeyCode::escape) return Command::cancel;
    if (mods == 0 && (key.keyCode == KeyCode::returnKey || key.keyCode == KeyCode::keypadEnter)) return Command::confirm;
    if (mods == ModifierFlags::control && key.keyCode == KeyCode::w) return Command::close;
    if (mods == ModifierFlags::control && key.keyCode == KeyCode::f) return Command::find;
    if (mods == ModifierFlags::control && key.keyCode == KeyCode::m) return Command::minimize;
    if (mods == ModifierFlags::control && key.keyCode == KeyCode::c) return Command::copy;
    if (mods == ModifierFlags::control && key.keyCode == KeyCode::s) return Command::save;
    return std::nullopt;
}

const char* cursorThemeName(Cursor cursor) {
    switch (cursor) {
        case Cursor::arrow: return "left_ptr";
        case Cursor::pointingHand: return "hand2";
        case Cursor::iBeam: return "xterm";
        case Cursor::resizeLeftRight: return "sb_h_double_arrow";
        case Cursor::resizeUpDown: return "sb_v_double_arrow";
        case Cursor::resizeLeft: return "left_side";
        case Cursor::resizeRight: return "right_side";
        case Cursor::resizeUp: return "top_side";
        case Cursor::resizeDown: return "bottom_side";
        case Cursor::resizeTopLeft: return "top_left_corner";
        case Cursor::resizeTopRight: return "top_right_corner";
        case Cursor::resizeBottomLeft: return "bottom_left_corner";
        case Cursor::resizeBottomRight: return "bottom_right_corner";
    }
    // Reached only by a value that is no enumerator, since the switch has a case for each one.
    return "left_ptr";
}

// One matching kind is enough, and it needs both the bit and the content. An item with no file
// paths and otherAddresses = 2 is refused by kinds = 1 (files) but taken by kinds = 9 (files and
// addresses).
bool DropTarget::accepts(const DragItem& item) const {
    return ((kinds & std::uint32_t(DropKind::files)) && !item.filePaths.empty()) ||
           ((kinds & std::uint32_t(DropKind::text)) && !item.text.empty()) ||
           ((kinds & std::uint32_t(DropKind::image)) && item.image) ||
           ((kinds & std::uint32_t(DropKind::addresses)) && (!item.filePaths.empty() || item.otherAddresses > 0));
}

namespace {
// Adds to the input handlers of the view's own element (no wrapper: a view's focus, keys,
// identifier and focus handler then live on one element).
View inputEffect(const View& v, std::function<void(InputHandlers&, Element&)> apply, std::string kind) {
    return View(std::make_shared<EffectNode>(
        v,
        [apply](Element& e, const LayoutContext& ctx) {
            // Only ever turns the element off: one already disabled stays so in an enabled
            // environment. It runs before apply because focusable reads the result.
            e.isEnabled = e.isEnabled && ctx.environment().isEnabled;
            apply(e.ensureHandlers().input, e);
        },
        false, std::move(kind)));
}
}  // namespace

View View::focusable(bool isFocusable) const {
    return inputEffect(*this, [isFocusable](InputHandlers& in, Element& e) {
        // A disabled element is never focusable, even when the caller passes true.
        in.focusable = isFocusable && e.isEnabled;
        in.byKeyboardOnly = false;  // a view that asks for focus takes it from a press too
    }, "Focusable");
}

View View::onKeyPress(std::function<bool(const KeyPress&)> action) const {
    return inputEffect(*this, [action](InputHandlers& in, Element&) {
        // The key context is dropped, as the caller's action takes only the key. An empty action
        // returns false, so the key counts as not handled.
        in.keyPress = [action](const KeyPress& k, const KeyContext&) { return action && action(k); };
    }, "KeyPress");
}

View View::onMoveCommand(std::function<void(MoveDirection)> action) const {
    return inputEffect(*this, [action](InputHandlers& in, Element&) { in.moveCommand = action; }, "MoveCommand");
}

View View::onCommand(Command command, std::function<void()> action) const {
    // Appended rather than assigned, so one element can answer several commands.
    return inputEffect(*this, [command, action](InputHandlers& in, Element&) { in.commands.emplace_back(command, action); }, "Command");
}

View View::onFocusChange(std::function<void(bool)> action) const {
    return inputEffect(*this, [action](InputHandlers& in, Element&) { in.focusChanged = action; }, "FocusChange");
}

View View::contextMenu(std::function<std::shared_ptr<platform::Menu>()> menu) const {
    // Keeps the function, not a menu, so layout builds no menu.
    return inputEffect(*this, [menu](InputHandlers& in, Element&) { in.contextMenu = menu; }, "ContextMenu");
}

View View::cursor(Cursor c) const {
    return inputEffect(*this, [c](InputHandlers& in, Element&) { in.cursor = c; }, "Cursor");
}

View View::onDrop(DropTarget target) const {
    return inputEffect(*this, [target](InputHandlers& in, Element&) { in.drop = target; }, "DropTarget");
}

View View::onDrag(std::function<std::optional<DragItem>()> item) const {
    return inputEffect(*this, [item](InputHandlers& in, Element&) { in.dragSource = item; }, "DragSource");
}

View View::popover(bool isPresented, std::function<void()> onDismiss, std::function<View()> content) const {
    // The fields are in the order isPresented, content, onDismiss, unlike the parameters. The
    // record is made once per call and shared by pointer with the elements it is applied to.
    auto p = std::make_shared<Popover>(Popover{isPresented, std::move(content), std::move(onDismiss)});
    return View(std::make_shared<EffectNode>(
        *this,
        [p](Element& e, const LayoutContext& ctx) {
            e.isEnabled = e.isEnabled && ctx.environment().isEnabled;
            e.ensureHandlers().input.popover = p;
            // Set even when isPresented is false, so the pass also notes a popover that is closed.
            // The state may be null.
            if (ctx.pass().state) ctx.pass().state->passSawPopover = true;
        },
        false, "Popover"));
}

View View::simultaneousGesture(DragGesture drag) const {
    return inputEffect(*this, [drag](InputHandlers& in, Element& e) {
        // The drag sits in the outer handlers, not among the input ones. The pointer is already
        // set here because inputEffect calls ensureHandlers before this runs.
        e.handlers->drag = drag;
        in.dragAlongsideButtons = true;
    }, "Gesture");
}

}  // namespace platform::ui
