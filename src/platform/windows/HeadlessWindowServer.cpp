/*
 * Simulates screens, user input, other programs and the desktop in memory, on top of the common
 * window server. Input methods first update the pointer state, then build an event and dispatch
 * it, so a handler that asks for the pointer or buttons sees the state the event describes. Hot
 * keys are decided by two sets, one of combinations held elsewhere and one of those granted to us.
 * Captures compose the desktop picture and the windows' images into one canvas, from back to
 * front.
 */
#include "platform/windows/HeadlessWindowServer.h"

#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Canvas.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

HeadlessWindowServer::HeadlessWindowServer() = default;

Screen HeadlessWindowServer::makeScreen(const Rect& frame, std::uint32_t number, std::string name, int maxFPS,
                                        std::optional<VirtualNotch> notch, double scale, double menuBarHeight) {
    Screen s;
    s.frame = frame;
    // With y growing upward the menu bar comes off the top: the origin stays and only the height
    // shrinks, 982 to 958 with the 24-point default.
    s.visibleFrame = Rect{frame.minX(), frame.minY(), frame.width(), frame.height() - menuBarHeight};
    s.backingScaleFactor = scale;
    s.displayNumber = number;
    char uuid[40];
    // The number fills the last group as twelve hex digits, so 10 ends in 00000000000A and the
    // same number gives the same UUID in each run.
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012X", number);
    s.displayUUID = uuid;
    s.localizedName = std::move(name);
    s.maximumFramesPerSecond = maxFPS;
    s.applyNotch(notch);
    return s;
}

void HeadlessWindowServer::addScreen(Screen screen) {
    list_.push_back(std::move(screen));
    // list_ is the full set of screens; each change edits it and hands over the whole list again.
    setScreens(list_);
}

void HeadlessWindowServer::removeScreen(std::uint32_t displayNumber) {
    std::erase_if(list_, [&](const Screen& s) { return s.displayNumber == displayNumber; });
    setScreens(list_);
}

void HeadlessWindowServer::replaceScreens(std::vector<Screen> screens) {
    list_ = std::move(screens);
    setScreens(list_);
}

void HeadlessWindowServer::movePointer(Point to) {
    std::uint32_t b = pressedMouseButtons();
    setPointerState(to, b);
    Event e;
    // Left wins when both buttons are down; with the middle button alone this stays a plain move.
    e.type = (b & MouseButtons::left) ? EventType::leftMouseDragged
             : (b & MouseButtons::right) ? EventType::rightMouseDragged
                                         : EventType::mouseMoved;
    e.timestamp = eventTime();
    e.screenLocation = to;
    dispatch(e);
}

void HeadlessWindowServer::pressButton(std::uint32_t button, std::uint32_t modifiers) {
    setPointerState(mouseLocation(), pressedMouseButtons() | button);
    Event e;
    e.type = button == MouseButtons::right ? EventType::rightMouseDown : EventType::leftMouseDown;
    e.modifierFlags = modifiers;
    e.timestamp = eventTime();
    e.screenLocation = mouseLocation();
    // Press and release go through the same counter, so the release repeats its press's count. Two
    // quick clicks at one point give 1, 1, 2, 2.
    e.clickCount = clicks_.count(e.type, e.timestamp, e.screenLocation);
    dispatch(e);
}

void HeadlessWindowServer::releaseButton(std::uint32_t button) {
    setPointerState(mouseLocation(), pressedMouseButtons() & ~button);
    Event e;
    e.type = button == MouseButtons::right ? EventType::rightMouseUp : EventType::leftMouseUp;
    e.timestamp = eventTime();
    e.screenLocation = mouseLocation();
    e.clickCount = clicks_.count(e.type, e.timestamp, e.screenLocation);
    dispatch(e);
}

void HeadlessWindowServer::click(Point at, std::uint32_t button, std::uint32_t modifiers) {
    // No move is sent when the pointer is there already, so a second click at the same point
    // follows the first without a mouse-moved event between them.
    if (!(mouseLocation() == at)) movePointer(at);
    pressButton(button, modifiers);
    releaseButton(button);
}

void HeadlessWindowServer::drag(Point from, Point to, int steps) {
    movePointer(from);
    pressButton(MouseButtons::left);
    // At least one step, which keeps the division below defined and makes the last move land on
    // `to`. From x 0 to 100 in 4 steps the moves go to 25, 50, 75 and 100.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i)
        movePointer({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    releaseButton(MouseButtons::left);
}

void HeadlessWindowServer::scroll(double dx, double dy, EventPhase phase, EventPhase momentum, bool precise, bool natural) {
    Event e;
    e.type = EventType::scrollWheel;
    e.timestamp = eventTime();
    e.screenLocation = mouseLocation();
    e.scrollingDeltaX = dx;
    e.scrollingDeltaY = dy;
    e.phase = phase;
    e.momentumPhase = momentum;
    e.hasPreciseScrollingDeltas = precise;
    e.isDirectionInvertedFromDevice = natural;
    dispatch(e);
}

void HeadlessWindowServer::keyDown(std::uint16_t keyCode, std::uint32_t modifiers, std::string characters) {
    Event e;
    e.type = EventType::keyDown;
    e.timestamp = eventTime();
    e.screenLocation = mouseLocation();
    e.keyCode = keyCode;
    e.modifierFlags = modifiers;
    e.characters = std::move(characters);
    dispatch(e);
}

void HeadlessWindowServer::typeText(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte of a UTF-8 character tells its length: 0xC3, which starts é, gives 2. Both
        // bytes then travel as one key-down.
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::string ch = text.substr(i, n);
        i += n;
        // Stands for no key code; it is sent as it is when the character matches no key name.
        std::uint16_t code = 0xffff;
        std::uint32_t mods = 0;
        if (n == 1) {
            // Key names are compared in lower case, so 'A' finds the key of 'a' and gets its
            // capital back through the shift flag and the text.
            char lower = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            std::string name = lower == ' ' ? "space" : std::string(1, lower);
            for (std::uint16_t k = 0; k < 128 && code == 0xffff; ++k)
                if (auto kn = KeyCode::keysymName(k); kn && *kn == name) code = k;
            if (c >= 'A' && c <= 'Z') mods = ModifierFlags::shift;
        }
        keyDown(code, mods, ch);
    }
}

bool HeadlessWindowServer::dragFromOutside(const std::string& uriList, const std::string& text, const std::vector<Point>& path,
                                           bool drop) {
    ui::DragItem item;
    item.filePaths = checkedDroppedPaths(uriList, &item.otherAddresses);
    item.text = text;
    // The pasteboard takes the file paths when there are some and the plain text otherwise, while
    // the item shown to the views carries both.
    auto pb = pasteboard(PasteboardName::drag);
    if (!item.filePaths.empty())
        pb->writeFilePaths(item.filePaths);
    else
        pb->writeString(text);
    std::shared_ptr<Window> over;
    // Turns a global point into content coordinates by measuring down from the window's top edge:
    // with the top at 900, a point at y 880 becomes 20.
    auto local = [](const Window& w, Point p) { return Point{p.x - w.frame().minX(), w.frame().maxY() - p.y}; };
    bool taken = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        Point p = path[i];
        setPointerState(p, MouseButtons::left);
        auto w = windowAt(p);
        // The window left behind hears of the exit before the next one hears of the drag, so two
        // windows do not both believe they are the target.
        if (over && over != w && over->contentHost()) over->contentHost()->dragExited();
        over = w;
        if (!w || !w->contentHost()) continue;
        w->contentHost()->dragMoved(local(*w, p), item);
        // The last point has been reported as a move just above, so the target has seen the drag
        // there before it is asked to take the drop.
        if (i + 1 == path.size() && drop) taken = w->contentHost()->drop(local(*w, p), item);
    }
    // A drag that ends without a drop still has to leave the last window; after a drop no exit is
    // sent.
    if (over && over->contentHost() && !drop) over->contentHost()->dragExited();
    setPointerState(path.empty() ? mouseLocation() : path.back(), 0);
    return taken;
}

void HeadlessWindowServer::occupyHotKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    // Stored in the onLinux form. The grab functions compare their modifiers unconverted, so they
    // rely on receiving that same form.
    occupied_.insert({keyCode, ModifierFlags::onLinux(modifiers)});
}

void HeadlessWindowServer::releaseHotKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    occupied_.erase({keyCode, ModifierFlags::onLinux(modifiers)});
}

void HeadlessWindowServer::pressHotKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    if (grabbed_.count({keyCode, ModifierFlags::onLinux(modifiers)})) {
        hotKeyPressed(keyCode, modifiers);
        return;
    }
    keyDown(keyCode, modifiers);
}

bool HeadlessWindowServer::backendGrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    // Looked at only when grabbing: a combination occupied later does not take away a grab already
    // granted.
    if (occupied_.count({keyCode, modifiers})) return false;
    grabbed_.insert({keyCode, modifiers});
    return true;
}

void HeadlessWindowServer::backendUngrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    grabbed_.erase({keyCode, modifiers});
}

std::int64_t HeadlessWindowServer::addForeignWindow(const Rect& frame, std::int32_t ownerPID, double alpha, std::int64_t layer) {
    // Ids only count up, so the id of a removed window is not given out again.
    std::int64_t id = nextForeign_++;
    foreign_.push_back({id, frame, ownerPID, alpha, layer});
    return id;
}

void HeadlessWindowServer::removeForeignWindow(std::int64_t id) {
    std::erase_if(foreign_, [id](const Foreign& f) { return f.id == id; });
}

std::vector<WindowListInfo> HeadlessWindowServer::onScreenWindowList() const {
    std::vector<WindowListInfo> out;
    // The list measures y downward from the top of the first screen: on one 982 points high, a
    // window spanning y 100 to 300 is listed at 682. Without screens the top counts as 0.
    double top = screens().empty() ? 0 : screens().front().frame.maxY();
    for (auto it = foreign_.rbegin(); it != foreign_.rend(); ++it)
        out.push_back({Rect{it->frame.minX(), top - it->frame.maxY(), it->frame.width(), it->frame.height()}, it->layer,
                       it->alpha, it->pid, it->id});
    auto ours = WindowServer::onScreenWindowList();
    out.insert(out.end(), ours.begin(), ours.end());
    return out;
}

ImageRef HeadlessWindowServer::captureWindow(const Window& window) {
    // Drawing is brought up to date first, which changes the window; hence the cast on a parameter
    // that callers see as const.
    const_cast<Window&>(window).displayIfNeeded();
    return window.contentImage();
}

bool HeadlessWindowServer::setDesktopPicture(std::uint32_t displayNumber, std::optional<DesktopPicture> picture) {
    if (std::none_of(screens().begin(), screens().end(), [&](const Screen& s) { return s.displayNumber == displayNumber; }))
        return false;
    // Pictures are kept by display number and removeScreen leaves them alone, so a screen that
    // returns under its old number shows its picture again.
    if (picture) pictures_[displayNumber] = std::move(*picture);
    else pictures_.erase(displayNumber);
    return true;
}

std::optional<HeadlessWindowServer::DesktopPicture> HeadlessWindowServer::desktopPicture(std::uint32_t displayNumber) const {
    const auto it = pictures_.find(displayNumber);
    return it == pictures_.end() ? std::nullopt : std::optional(it->second);
}

ImageRef HeadlessWindowServer::captureScreen(std::size_t index) {
    if (index >= screens().size()) return nullptr;
    displayAll();
    const Screen& s = screens()[index];
    Canvas canvas(s.frame.size, s.backingScaleFactor);
    // A screen without a display number cannot have a picture, and the canvas then starts out
    // without a background.
    if (const auto it = s.displayNumber ? pictures_.find(*s.displayNumber) : pictures_.end(); it != pictures_.end()) {
        const DesktopPicture& p = it->second;
        const Rect whole{0, 0, s.frame.width(), s.frame.height()};
        canvas.fillRect(whole, p.colour);
        if (p.image && p.image->width() > 0 && p.image->height() > 0) {
            // The picture's own size in points, as the screen's pixels show it.
            const double iw = p.image->width() / s.backingScaleFactor, ih = p.image->height() / s.backingScaleFactor;
            // A picture of 1000 by 1000 pixels at scale 2 measures 500 points. On a screen of 1512
            // by 982 the factors are 3.024 and 1.964: fill takes the larger and loses 265 points
            // at top and bottom, fit takes the smaller and leaves 265 at each side.
            double sx = whole.width() / iw, sy = whole.height() / ih;
            switch (p.fit) {
            case PictureFit::fill: sx = sy = std::max(sx, sy); break;
            case PictureFit::fit: sx = sy = std::min(sx, sy); break;
            case PictureFit::stretch: break;
            case PictureFit::centre: sx = sy = 1; break;
            }
            const double w = iw * sx, h = ih * sy;
            canvas.save();
            canvas.clipToRect(whole);
            canvas.drawImage(*p.image, Rect{(whole.width() - w) / 2, (whole.height() - h) / 2, w, h});
            canvas.restore();
        }
    }
    auto ordered = orderedWindows();
    // The ordered list starts with the front-most window, so it is walked backwards to paint that
    // one last, over the others.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        const auto& w = *it;
        ImageRef img = w->contentImage();
        if (!img || w->alphaValue() <= 0) continue;
        Rect f = w->frame();
        // Screen-local, top-left origin.
        Rect dest = yDownFromYUp(f.offsetBy(-s.frame.minX(), 0), s.frame.maxY());
        // A window wholly on another screen is skipped; one that straddles the edge is drawn on
        // each screen it touches.
        if (!dest.intersects(Rect{0, 0, s.frame.width(), s.frame.height()})) continue;
        canvas.save();
        canvas.setAlpha(w->alphaValue());
        canvas.drawImage(*img, dest);
        canvas.restore();
    }
    return canvas.makeImage();
}

}  // namespace platform

namespace platform {

bool HeadlessWindowServer::writeScreenPNG(std::size_t index, const std::string& path) {
    ImageRef shot = captureScreen(index);
    // A missing screen gives a null image, and the check keeps it from being dereferenced.
    return shot && writeSnapshotPNG(*shot, path);
}

}  // namespace platform
