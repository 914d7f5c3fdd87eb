// Dialogs on a real desktop (Xvfb with openbox, xcompmgr for the look): a managed window's dialog
// is a dialog window transient for it, as the X properties say, centred on it and focused; a
// panel's dialog is drawn inside the panel, which then takes clicks only on the dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/runtime/RunLoop.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/OpenboxDesktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace desktop_dialogs_test {

using namespace platform;
using namespace platform::ui;
using namespace testsupport;

namespace {

constexpr double kScreenHeight = 800;  // Xvfb's screen: global y = 800 - X y

// The Component lambda captures this, so a Content has to outlive the host that draws it. The
// fixture holds both and lets go of its window in TearDown, before its members are destroyed.
struct Content {
    // Empty until the Component's lambda has run once. The tests dereference it without a check,
    // so they first wait for the window to have the focus or a drawn image.
    std::optional<State<bool>> flag;
    int taps = 0;
    // One entry per action run, in order. Comparing the whole vector with a single label proves
    // that one button acted, once, and no other did.
    std::vector<std::string> ran;
    View body() {
        return Component([this] {
            auto shown = state<bool>(false);
            // Hands the view's own state to the test, which can then open the alert from outside
            // by setting it to true.
            flag = shown;
            return VStack(12, {Button("Behind", [this] { ++taps; })
                                   .padding(10)
                                   .background(ShapeStyle(Color(0.8, 0.85, 0.95)))
                                   .accessibilityIdentifier("content.button"),
                               Spacer()})
                .padding(16)
                .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading()})
                .background(ShapeStyle(Color::white(0.94)))
                .alert("Delete the saved faces?", shown.binding(),
                       {{"Delete", DialogButtonRole::destructive, [this] { ran.push_back("delete"); }},
                        {"Keep", DialogButtonRole::defaultAction, [this] { ran.push_back("keep"); }},
                        {"Cancel", DialogButtonRole::cancel, [this] { ran.push_back("cancel"); }}},
                       "The faces and the password are removed from this computer.");
        });
    }
};

class DesktopDialogs : public OpenboxDesktop {
protected:
    void SetUp() override {
        OpenboxDesktop::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before peek is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // XSelectInput replaces the mask this connection had on the root instead of adding to it,
        // so both masks go in one call.
        XSelectInput(peek, DefaultRootWindow(peek), PropertyChangeMask | SubstructureNotifyMask);
    }
    void TearDown() override {
        window.reset();
        OpenboxDesktop::TearDown();
    }
    ::Window xid(const platform::Window& w) { return server->xWindow(w.windowNumber()); }
    // The client window's top-left corner on the root, and its size.
    Rect geometry(::Window w) {
        int x = 0, y = 0;
        ::Window child = 0;
        // The attributes give x and y relative to the parent, which is the window manager's frame
        // once the window is managed; only translating the origin gives the place on the root.
        XTranslateCoordinates(peek, w, DefaultRootWindow(peek), 0, 0, &x, &y, &child);
        XWindowAttributes a{};
        XGetWindowAttributes(peek, w, &a);
        // In X coordinates, y down, so minY is the top edge. A window made at global {200, 150,
        // 640, 420} and left there has its top at 800 - (150 + 420) = 230.
        return Rect{double(x), double(y), double(a.width), double(a.height)};
    }
    // Returns an empty list when the property is absent, of another type or unreadable, so a
    // comparison fails cleanly.
    std::vector<Atom> atoms(::Window w, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Atom> out;
        // The length of 32 counts 32-bit units, so at most 32 atoms are read. Xlib returns format
        // 32 data as an array of long, even where long has 64 bits, hence the cast.
        if (XGetWindowProperty(peek, w, XInternAtom(peek, name, False), 0, 32, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) out.push_back(Atom(reinterpret_cast<unsigned long*>(data)[i]));
        if (data) XFree(data);
        return out;
    }
    // Clicks at the middle of the element showing `text` in window `w`.
    void clickOn(const platform::Window& w, std::string_view text) {
        auto e = w.contentHost()->findText(text);
        // ASSERT leaves only this helper: the calling test carries on after a failure here.
        ASSERT_TRUE(e) << text;
        Rect g = geometry(xid(w));
        // View frames count down from the window's top, as X does, so the two add up without a
        // flip: a middle of (50, 30) in a window at (200, 230) is clicked at (250, 260).
        int x = int(g.minX() + e->frame.midX()), y = int(g.minY() + e->frame.midY());
        ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(x), std::to_string(y)}), 0);
        ASSERT_EQ(xvfb->xdotool({"click", "1"}), 0);
    }

    Content content;
    std::shared_ptr<platform::Window> window;
};

}  // namespace

TEST_F(DesktopDialogs, AManagedWindowsDialogIsATransientDialogWindowCentredOnIt) {
    compositor = std::make_unique<Compositor>(*xvfb);
    ASSERT_TRUE(compositor->ok());
    ASSERT_TRUE(waitX([&] { return server->hasCompositor(); }));
    window = server->makeWindow({200, 150, 640, 420}, {StyleMask::titled | StyleMask::closable, false, "Settings"});
    window->setContentHost(std::make_shared<ViewHost>([this] { return content.body(); }));
    window->makeKeyAndOrderFront();
    server->activate();
    const ::Window parent = xid(*window);
    // The parent holds the focus before the alert opens, so the later waits see it really move to
    // the dialog and back.
    ASSERT_TRUE(waitX([&] { return focusWindow() == parent; })) << "openbox did not focus the window";

    content.flag->set(true);
    ASSERT_TRUE(waitX([&] { return !server->dialogWindows().empty(); }));
    auto dialog = server->dialogWindows().front();
    const ::Window d = xid(*dialog);
    ::Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(peek, d, &transientFor));
    EXPECT_EQ(transientFor, parent);
    EXPECT_EQ(atoms(d, "_NET_WM_WINDOW_TYPE"), std::vector<Atom>{atom("_NET_WM_WINDOW_TYPE_DIALOG")});
    ASSERT_TRUE(waitX([&] { return focusWindow() == d; })) << "the dialog did not get the keyboard";
    const Rect p = geometry(parent), g = geometry(d);
    // The tolerance covers rounding: a dialog 301 wide centred on a window 640 wide would start at
    // 169.5, which no whole pixel gives.
    EXPECT_NEAR(g.midX(), p.midX(), 2);
    EXPECT_NEAR(g.midY(), p.midY(), 2);
    const auto modal = atoms(d, "_NET_WM_STATE");
    // Searched, not compared whole, because the window manager may list other states beside this
    // one.
    EXPECT_NE(std::find(modal.begin(), modal.end(), atom("_NET_WM_STATE_MODAL")), modal.end());

    // What the user sees: the card centred on the window, with its shadow under a compositor.
    const std::string out = std::string(VANTOR_BINARY_DIR) + "/test-output";
    std::filesystem::create_directories(out);
    auto card = dialog->contentHost()->find("dialog.card");
    ASSERT_TRUE(card);
    const int cx = int(g.minX() + card->frame.midX()), cy = int(g.minY() + card->frame.minY() + 6);
    // The compositor paints in its own time: the screen is read until it shows the card.
    std::optional<Shot> shot;
    // Up to 100 tries with 0.05 s of main loop between them, about 5 s at least. Running out fails
    // nothing here; the check after the loop decides.
    for (int i = 0; i < 100; ++i) {
        server->displayAll();
        server->sync();
        shot = screenshot(*xvfb, out + "/desktop-dialog-over-window.xwd");
        ASSERT_TRUE(shot);
        // The shift leaves the red channel. The content's own white(0.94) is about 0xf0, below
        // 0xf8, so the bare window cannot pass for the card.
        if ((shot->at(cx, cy) >> 16 & 0xff) > 0xf8) break;
        RunLoop::main().runFor(0.05);
    }
    EXPECT_GT(shot->at(cx, cy) >> 16 & 0xff, 0xf8u) << std::hex << shot->at(cx, cy);

    // A click on the window behind does nothing there; Return in the dialog takes its default.
    clickOn(*window, "Behind");
    // Keys go to the focused window, so Return is sent only once the dialog is known to hold the
    // focus after the click.
    ASSERT_TRUE(waitX([&] { return focusWindow() == d; }));
    ASSERT_EQ(xvfb->xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(waitX([&] { return !content.ran.empty(); }));
    EXPECT_EQ(content.ran, std::vector<std::string>{"keep"});
    EXPECT_EQ(content.taps, 0);
    ASSERT_TRUE(waitX([&] { return dialog->isClosed() && focusWindow() == parent; }));
    // The same click now counts, which shows that the earlier zero did not come from missing the
    // button.
    clickOn(*window, "Behind");
    EXPECT_TRUE(waitX([&] { return content.taps == 1; }));
}

TEST_F(DesktopDialogs, APanelsDialogIsDrawnInsideAndTakesTheClicks) {
    window = server->makeWindow({300, 250, 520, 360}, {StyleMask::nonactivatingPanel, true, "Panel"});
    window->setLevel(27);
    window->setAcceptsFirstMouse(true);
    window->setContentHost(std::make_shared<ViewHost>([this] { return content.body(); }));
    window->orderFront();
    const ::Window panel = xid(*window);
    // The panel is only ordered front, not made key, so its size and first drawn image are waited
    // for instead of the focus.
    ASSERT_TRUE(waitX([&] { return geometry(panel).width() == 520 && window->contentImage(); }));
    content.flag->set(true);
    ASSERT_TRUE(waitX([&] { return window->contentHost()->isDrawingDialogOverContent(); }));
    EXPECT_TRUE(server->dialogWindows().empty()) << "no window manager parents a panel's dialog";
    {
        auto card = window->contentHost()->find("dialog.card");
        ASSERT_TRUE(card);
        const Rect g = geometry(panel);
        const int cx = int(g.minX() + card->frame.midX()), cy = int(g.minY() + card->frame.minY() + 6);
        ASSERT_TRUE(waitX([&] { return window->contentImage() && !window->contentHost()->needsLayout(); }));
        // This test starts no compositor: once drawn and synced, the panel is on the screen
        // itself, and one screenshot is enough.
        server->displayAll();
        server->sync();
        const std::string out = std::string(VANTOR_BINARY_DIR) + "/test-output";
        std::filesystem::create_directories(out);
        auto shot = screenshot(*xvfb, out + "/desktop-dialog-in-panel.xwd");
        ASSERT_TRUE(shot);
        EXPECT_GT(shot->at(cx, cy) >> 16 & 0xff, 0xf8u) << "the card drawn in the panel";
        // Sampled 4 pixels in from the bottom left corner, away from the card. Undimmed, the
        // background would be about 0xf0, well above 0xd0.
        EXPECT_LT(shot->at(int(g.minX()) + 4, int(g.maxY()) - 4) >> 16 & 0xff, 0xd0u) << "the panel's content dimmed";
    }

    clickOn(*window, "Behind");
    clickOn(*window, "Delete");
    ASSERT_TRUE(waitX([&] { return !content.ran.empty(); }));
    // The click on "Behind" came first and landed outside the card; "delete" alone shows that it
    // did not cancel the dialog either.
    EXPECT_EQ(content.ran, std::vector<std::string>{"delete"});
    EXPECT_EQ(content.taps, 0) << "the panel's content took a click while the dialog showed";
    ASSERT_TRUE(waitX([&] { return !window->contentHost()->isPresentingDialog(); }));
    clickOn(*window, "Behind");
    EXPECT_TRUE(waitX([&] { return content.taps == 1; }));
}

}  // namespace desktop_dialogs_test
