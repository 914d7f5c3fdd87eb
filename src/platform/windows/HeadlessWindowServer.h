#pragma once
// A window server without a display, for tests. The test plays the user and the system:
//
//   auto server = std::make_shared<platform::HeadlessWindowServer>();
//   server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 120, VirtualNotch{200, 32}));
//   platform::WindowServer::install(server);
//   ... code under test makes windows ...
//   server->movePointer({756, 970});
//   server->click({756, 970});
//   ImageRef shot = server->captureScreen(0);
//
// Windows are composed by level (front-most last) with their alpha; content drawn by the window's
// host or renderer. Events are routed by the common rules of WindowServer.
#include <map>
#include <set>
#include <utility>

#include "platform/windows/ClickCounter.h"
#include "platform/windows/WindowServer.h"

namespace platform {

class HeadlessWindowServer : public WindowServer {
public:
    HeadlessWindowServer();
    std::string name() const override { return "headless"; }

    // A screen with a 24-point menu bar (visible frame below it), display number and UUID derived
    // from `number`.
    static Screen makeScreen(const Rect& frame, std::uint32_t number, std::string name = "Display",
                             int maxFPS = 60, std::optional<VirtualNotch> notch = std::nullopt,
                             double scale = 2, double menuBarHeight = 24);
    void addScreen(Screen screen);
    void removeScreen(std::uint32_t displayNumber);
    void replaceScreens(std::vector<Screen> screens);

    // Input, as a user would give it. Locations are global points.
    void movePointer(Point to);                  // mouse moved, or dragged while a button is down
    // MouseButtons::left / right at the pointer, with the modifier keys held.
    void pressButton(std::uint32_t button, std::uint32_t modifiers = 0);
    void releaseButton(std::uint32_t button);
    void click(Point at, std::uint32_t button = MouseButtons::left, std::uint32_t modifiers = 0);
    void drag(Point from, Point to, int steps = 4);
    // A scroll at the pointer; a wheel notch is {0, ±1, none, none, precise false}.
    void scroll(double dx, double dy, EventPhase phase = EventPhase::none, EventPhase momentum = EventPhase::none,
                bool precise = false, bool natural = false);
    void keyDown(std::uint16_t keyCode, std::uint32_t modifiers = 0, std::string characters = {});
    // Types text into the key window, one key-down per character (letters, digits and space
    // with their key codes, anything else as text alone).
    void typeText(const std::string& text);
    // A drag from another program: the drag pasteboard changes as it starts, the pointer passes
    // `path` (global points) over our windows, whose drop targets see it, and at the last point
    // it drops when `drop`. `uriList` comes as a real drop's address list does, checked entry by
    // entry; `text` as plain text. Returns whether a view took the drop.
    bool dragFromOutside(const std::string& uriList, const std::string& text, const std::vector<Point>& path,
                         bool drop = true);

    // Another program holds this combination (registering it fails).
    void occupyHotKey(std::uint16_t keyCode, std::uint32_t modifiers);
    // That program lets it go.
    void releaseHotKey(std::uint16_t keyCode, std::uint32_t modifiers);
    // The user presses a combination: registered hot keys run their handlers, anything else goes
    // as a key-down to the key window or nowhere.
    void pressHotKey(std::uint16_t keyCode, std::uint32_t modifiers);

    // Another program's window in the on-screen list (global frame), in front of the ones added
    // before it and of all of ours; returns its id.
    std::int64_t addForeignWindow(const Rect& frame, std::int32_t ownerPID, double alpha = 1, std::int64_t layer = 0);
    void removeForeignWindow(std::int64_t id);
    std::vector<WindowListInfo> onScreenWindowList() const override;

    // The desktop picture a screen shows under every window in captureScreen, kept in memory.
    enum class PictureFit { fill, fit, stretch, centre };
    struct DesktopPicture {
        ImageRef image;  // none: the colour alone
        PictureFit fit = PictureFit::fill;
        Color colour{0, 0, 0, 1};  // around and under the picture
    };
    // None: the screen shows nothing under its windows (transparent). False without such a screen.
    bool setDesktopPicture(std::uint32_t displayNumber, std::optional<DesktopPicture> picture);
    std::optional<DesktopPicture> desktopPicture(std::uint32_t displayNumber) const;

    // Captures (premultiplied RGBA, at the screen's scale), the desktop picture under the windows.
    ImageRef captureWindow(const Window& window);
    ImageRef captureScreen(std::size_t index);
    // The same, written as a PNG file (atomically); false when there is no such screen or the
    // file cannot be written.
    bool writeScreenPNG(std::size_t index, const std::string& path);

    // Moves of a window handed to the window manager (`Window::performWindowDrag`); nothing moves.
    int windowDrags() const { return windowDrags_; }

private:
    ClickCounter clicks_;
    int windowDrags_ = 0;
    void backendWindowDrag(Window&) override { ++windowDrags_; }
    bool backendGrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) override;
    void backendUngrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) override;
    std::vector<Screen> list_;
    std::set<std::pair<std::uint16_t, std::uint32_t>> occupied_, grabbed_;
    struct Foreign {
        std::int64_t id;
        Rect frame;
        std::int32_t pid;
        double alpha;
        std::int64_t layer;
    };
    std::vector<Foreign> foreign_;
    std::map<std::uint32_t, DesktopPicture> pictures_;
    std::int64_t nextForeign_ = 1'000'000;
};

}  // namespace platform
