#pragma once
// Keyboard, focus, commands, menus, cursors, tooltips, popovers and drag and drop for views.
//
// The view layer knows no window: what it needs from the window that shows it (screen points,
// the cursor, the clipboard, menus, tooltips, popovers, drags, the keyboard) it asks through a
// `HostWindow`, which the window installs on its host (platform/windows does this). A host with
// no window (a test, an image export) answers with nothing: no cursor, no menu, an empty
// clipboard of its own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/ModifierFlags.h"
#include "platform/ui/Types.h"

namespace platform {
class Menu;
}

namespace platform::ui {

class View;
struct DialogRequest;

// One key press as a view gets it. `modifiers` are ModifierFlags; on Linux the command modifier
// of shortcuts is Ctrl (see `isCommand`).
struct KeyPress {
    std::uint16_t keyCode = 0xffff;
    std::uint32_t modifiers = 0;
    std::string characters;  // the typed text (after the keyboard layout and input method)
    // The input method's composition (pre-edit text, not yet typed) when this press only changes
    // it; "" ends the composition. Text fields show it underlined at the caret.
    std::optional<std::string> preedit{};

    // Ctrl on Linux plays the role of the command key: Ctrl+C copies, Ctrl+W closes.
    bool isCommand() const { return (modifiers & ModifierFlags::control) != 0; }
    bool isShift() const { return (modifiers & ModifierFlags::shift) != 0; }
};

enum class MoveDirection { left, right, up, down };

// Window commands reached by their key equivalents when the focused view does not take the key:
// Escape cancels, Return confirms, Ctrl+W closes, Ctrl+F finds; Ctrl+C copies and Ctrl+S saves
// when no focused view took the key (a text field copies its own selection first).
enum class Command { cancel, confirm, close, find, minimize, copy, save };
// The command a key press means, if any.
std::optional<Command> commandForKey(const KeyPress& key);

enum class Cursor {
    arrow, pointingHand, iBeam, resizeLeftRight, resizeUpDown, resizeLeft, resizeRight, resizeUp, resizeDown,
    resizeTopLeft, resizeTopRight, resizeBottomLeft, resizeBottomRight,
};
// The Xcursor theme's name for a cursor ("left_ptr", "hand2", "xterm", ...).
const char* cursorThemeName(Cursor cursor);

// What a drag carries, as a drop target sees it and a drag source offers it.
struct DragItem {
    std::vector<std::string> filePaths;  // local files only (checked address lists)
    // Entries of the dropped address list that were not local files (web links, other hosts,
    // malformed ones): refused by the checking, only counted, their text never kept.
    std::size_t otherAddresses = 0;
    std::string text;
    ImageRef image;                      // an image's pixels, when the drag carries one
    ImageRef preview;                    // what follows the pointer (sources only)
    bool isEmpty() const { return filePaths.empty() && otherAddresses == 0 && text.empty() && !image; }
};

// `addresses`: any address list, whether or not an entry was a local file (a target that wants
// to know a link was dropped even though nothing of it is taken).
enum class DropKind : std::uint32_t { files = 1, text = 2, image = 4, addresses = 8 };
inline std::uint32_t operator|(DropKind a, DropKind b) { return std::uint32_t(a) | std::uint32_t(b); }

struct DropTarget {
    std::uint32_t kinds = std::uint32_t(DropKind::files);  // DropKind bits accepted
    std::function<void(bool targeted)> onTargeted{};       // hover feedback
    std::function<bool(const DragItem&, Point location)> onDrop{};  // location in the view
    bool accepts(const DragItem& item) const;
};

// Services of the window a host is shown in.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    // Global points (origin bottom-left, y up) of a host point.
    virtual Point screenPoint(Point hostPoint) const = 0;
    virtual void setCursor(Cursor cursor) = 0;
    // `colorScheme`: the scheme of the view it explains (a dark view gets a dark tooltip).
    virtual void showTooltip(const std::string& text, Point hostPoint, ColorScheme colorScheme) = 0;
    virtual void hideTooltip() = 0;
    virtual void popUpMenu(std::shared_ptr<platform::Menu> menu, Point hostPoint) = 0;
    // A popover anchored to `anchor` (host coordinates); `onDismiss` runs when the window closes
    // it (a click outside, Escape).
    virtual void presentPopover(std::uint64_t key, const View& content, Rect anchor, std::function<void()> onDismiss) = 0;
    virtual void dismissPopover(std::uint64_t key) = 0;
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    // X11's PRIMARY selection (what is selected now); nothing where there is none.
    virtual void setSelectionText(const std::string& text) = 0;
    virtual void beginDrag(const DragItem& item, Point hostPoint) = 0;
    // A view wants the keyboard (a text field took focus): the window becomes key when it may.
    virtual void requestKeyboard() = 0;
    // Dialogs (Dialog.h). A window that shows them in windows of its own, transient for it (a
    // managed one), says so; the host then presents them there instead of drawing them over its
    // content. `onDismiss` runs when the window closes the dialog itself (it closed, or the dialog
    // window was closed). Presenting an open key again shows the new request in place.
    virtual bool showsDialogWindows() const { return false; }
    virtual void presentDialog(std::uint64_t /*key*/, std::shared_ptr<const DialogRequest> /*request*/,
                               std::function<void()> /*onDismiss*/) {}
    virtual void dismissDialog(std::uint64_t /*key*/) {}
};

// What a key handler may use besides the key.
struct KeyContext {
    HostWindow* window = nullptr;  // null: a host shown nowhere
    std::string* localClipboard = nullptr;
    std::string clipboard() const { return window ? window->clipboardText() : (localClipboard ? *localClipboard : ""); }
    void setClipboard(const std::string& t) const {
        if (window) window->setClipboardText(t);
        else if (localClipboard) *localClipboard = t;
    }
    void setSelection(const std::string& t) const {
        if (window) window->setSelectionText(t);
    }
};

struct Popover {
    bool isPresented = false;
    std::function<View()> content{};
    std::function<void()> onDismiss{};
};

// The input a view adds on top of pointer gestures (kept in its element's handlers).
struct InputHandlers {
    bool focusable = false;
    bool tabStop = true;  // false: focused by a click only; Tab passes it by
    // A button's own stop: reached by Tab only (a press never focuses it), and none inside a view
    // that takes focus itself (a sidebar, a switch drawn around a button).
    bool byKeyboardOnly = false;
    std::function<bool(const KeyPress&, const KeyContext&)> keyPress{};  // true: handled
    std::function<void(MoveDirection)> moveCommand{};  // arrows on the focused view
    std::vector<std::pair<Command, std::function<void()>>> commands{};
    std::function<void(bool focused)> focusChanged{};
    std::function<std::shared_ptr<platform::Menu>()> contextMenu{};
    std::optional<Cursor> cursor{};
    std::optional<DropTarget> drop{};
    std::function<std::optional<DragItem>()> dragSource{};
    std::shared_ptr<Popover> popover{};
    std::shared_ptr<DialogRequest> dialog{};
    bool dragAlongsideButtons = false;  // the element's drag may take a press from a button
};

}  // namespace platform::ui
