// The updater from one signed program to the next on a real desktop (Xvfb with openbox): the old
// copy in a temporary ~/Applications checks the local HTTPS server with the real update model,
// its offer drops out of the notch, Return under the pointer installs, the relaunch script starts
// the new copy, which confirms; a new copy that never confirms is rolled back; a Return typed in
// another window installs nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Update/NotchSheet.h"
#include "app/Update/UpdateBundles.h"
#include "app/Update/UpdateInstaller.h"
#include "app/Update/UpdateModel.h"
#include "core/Update/PendingInstall.h"
#include "core/Update/UpdateManifest.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/HttpsTestServer.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

#include <X11/Xlib.h>

namespace update_end_to_end_test {

using namespace tolvin;
using namespace update_bundles;
using platform::security::SigningKey;
using testsupport::TestResponse;
namespace ui = platform::ui;

const std::string kHost = "updates.vantor.test";
const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/update";

void savePNG(const testsupport::Shot& shot, const std::string& name) {
    std::vector<std::uint8_t> px(std::size_t(shot.width) * shot.height * 4);
    for (std::size_t i = 0; i < shot.rgb.size(); ++i) {
        px[4 * i] = std::uint8_t(shot.rgb[i] >> 16);
        px[4 * i + 1] = std::uint8_t(shot.rgb[i] >> 8);
        px[4 * i + 2] = std::uint8_t(shot.rgb[i]);
        px[4 * i + 3] = 255;
    }
    if (auto image = platform::Image::make(shot.width, shot.height, std::move(px)))
        platform::writeSnapshotPNG(*image, kOut + "/" + name);
}

// One line of the copies' launch log: "<role> <version> <pid> <event>".
struct Launch {
    std::string role, version;
    pid_t pid = 0;
    std::string event;
};

struct SheetWindow {
    ::Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class UpdateEndToEnd : public ::testing::Test {
protected:
    // The application's domain in the default folder, where the copies read it.
    static platform::UserDefaults::Options defaultsOptions() {
        platform::UserDefaults::Options o;
        o.domain = "app.vantor.mac";
        return o;
    }
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/openbox", "/usr/bin/xwd", "/usr/bin/xsetroot"})
            if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
        fs::create_directories(kOut);
        xvfb = std::make_unique<testsupport::Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        wm = std::make_unique<testsupport::WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok());
        // A grey desktop, so the dark card stands out in the screenshots.
        ASSERT_EQ(xvfb->run({"xsetroot", "-solid", "#8a8f98"}), 0);
        peek = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(peek);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        server.start();
        caFile = xdg.root() / "ca.pem";
        writeFile(caFile, server.caCertificatePEM(), 0600);

        // The maker's settings, as a build made with test keys reads them.
        auto defaults = platform::UserDefaults::make(defaultsOptions());
        defaults->set(UpdateConfig::manifestURLKey, platform::PlistValue("https://" + kHost + "/updates/manifest.json"));
        defaults->set(UpdateConfig::publicKeyKey,
                      platform::PlistValue(platform::base64Encode(platform::Data(maker.publicKey().begin(), maker.publicKey().end()))));
        defaults->set(UpdateConfig::teamIDKey, platform::PlistValue(teamOf(maker)));
        ASSERT_TRUE(defaults->synchronize());
    }
    void TearDown() override {
        // Every process the copies and the script started, ended by the id they logged, once
        // it is certain the id still names one of ours (its environment holds our home).
        for (pid_t pid : loggedProcesses())
            if (ours(pid)) ::kill(pid, SIGKILL);
        if (oldCopy > 0) testsupport::endChild(oldCopy);
        NotchSheetController::closeAll();
        editor.reset();
        if (windows) {
            platform::WindowServer::install(nullptr);
            windows.reset();
        }
        if (peek) XCloseDisplay(peek);
        server.stop();
        wm.reset();
        xvfb.reset();
    }

    // The old copy (2.0) in ~/Applications and the new one (2.1) zipped on the server, each a
    // program of its own in a bundle signed by the maker's key.
    void makeCopies(bool newCopyConfirms) {
        makeBundle(installed, "2.0");
        fs::copy_file(VANTOR_UpdateOldCopy, installed / "Contents/MacOS/Vantor", fs::copy_options::overwrite_existing);
        sign(installed, &maker);
        const fs::path next = xdg.root() / "build/Vantor.app";
        makeBundle(next, "2.1");
        fs::copy_file(VANTOR_UpdateProbe, next / "Contents/MacOS/Vantor", fs::copy_options::overwrite_existing);
        writeFile(next / "Contents/Resources/confirms", newCopyConfirms ? "yes\n" : "no\n");
        sign(next, &maker);
        const fs::path zip = xdg.root() / "Vantor-2.1.zip";
        writeZip(zip, entriesOf(next, "Vantor.app"));
        const auto url = platform::URL::parse("https://" + kHost + "/updates/Vantor.zip");
        ASSERT_TRUE(url);
        const UpdateRelease release{"app.vantor.mac", "2.1", "2", "2.0", *url, UpdateInstaller::sha256(zip),
                                    static_cast<std::int64_t>(fs::file_size(zip)), "Lyrics follow the song.", "2026-12-14"};
        const auto manifest = UpdateManifest::sign(release, maker);
        server.route("/updates/manifest.json", TestResponse::text(std::string(manifest.begin(), manifest.end())));
        server.route("/updates/Vantor.zip", TestResponse::text(readFile(zip)));
    }

    // Starts the installed copy as the user would open it.
    void launchOldCopy(int relaunchTimeout = 60) {
        auto env = testsupport::environmentWithDisplay(xvfb->display());
        env.push_back("VANTOR_VIRTUAL_NOTCH=185x32");
        env.push_back("UPDATE_E2E_CA=" + caFile.string());
        env.push_back("UPDATE_E2E_PORT=" + std::to_string(server.port()));
        env.push_back("UPDATE_E2E_TIMEOUT=" + std::to_string(relaunchTimeout));
        oldCopy = testsupport::spawnChild({(installed / "Contents/MacOS/Vantor").string()}, env,
                                          {.path = (xdg.root() / "old-copy.log").string(), .append = true, .errorsToo = true});
        ASSERT_GT(oldCopy, 0);
    }

    // Runs the loop (this process's windows answer the X server meanwhile) until `done` holds;
    // false when `seconds` passed first.
    bool until(const std::function<bool()>& done, double seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (windows) {
                windows->displayAll();
                windows->sync();
            }
            platform::RunLoop::main().runFor(0.02);
        }
        return true;
    }

    std::vector<Launch> launches() const {
        std::vector<Launch> out;
        std::istringstream in(readFile(xdg.home() / "launches"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            Launch l;
            if (fields >> l.role >> l.version >> l.pid >> l.event) out.push_back(l);
        }
        return out;
    }
    bool logged(const std::string& role, const std::string& version, const std::string& event) const {
        for (const auto& l : launches())
            if (l.role == role && l.version == version && l.event == event) return true;
        return false;
    }
    std::vector<pid_t> loggedProcesses() const {
        std::vector<pid_t> out;
        // The script first: it would start the copies again.
        for (const auto& l : launches())
            if (l.role == "watchdog") out.push_back(pid_t(std::atoi(l.event.c_str())));
        for (const auto& l : launches())
            if (l.role != "watchdog" && l.pid != oldCopy) out.push_back(l.pid);
        return out;
    }
    bool ours(pid_t pid) const {
        if (pid <= 1) return false;
        const std::string environ = readFile("/proc/" + std::to_string(pid) + "/environ");
        return environ.find("HOME=" + xdg.home().string() + '\0') != std::string::npos;
    }
    // Alive and not a zombie.
    static bool running(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    }

    // The sheet's panel: a viewable top-level at the screen's top edge, centred, a little wider
    // than the card (its shadow's margin).
    std::optional<SheetWindow> sheetWindow() {
        ::Window root = DefaultRootWindow(peek), parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<SheetWindow> found;
        if (!XQueryTree(peek, root, &root, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(peek, children[i], &a) || a.map_state != IsViewable) continue;
            if (a.y == 0 && a.width > 400 && a.width < 520 && a.height > 262 && std::abs(a.x + a.width / 2 - 640) <= 1)
                found = SheetWindow{children[i], a.x, a.y, a.width, a.height};
        }
        if (children) XFree(children);
        return found;
    }
    // Screenshots until the card has grown and its title shows (that shot), or none in time.
    std::optional<testsupport::Shot> grownOffer(const SheetWindow& w) {
        std::optional<testsupport::Shot> shot;
        std::uint32_t lastBody = 0;
        int lastBright = 0;
        auto grown = [&] {
            shot = testsupport::screenshot(*xvfb, xdg.root() / "screen.xwd");
            if (!shot) return false;
            // The card's dark body over the grey desktop, down to its buttons' row.
            const std::uint32_t body = shot->at(w.x + 60, 240);
            lastBody = body;
            if (((body >> 16) & 0xff) > 40) return false;
            // The title and the default button drawn, that is the content faded in.
            int bright = 0;
            for (int y = 60; y < 250; ++y)
                for (int x = w.x + 40; x < w.x + w.width - 40; ++x) {
                    const std::uint32_t c = shot->at(x, y);
                    bright += ((c >> 16) & 0xff) > 200 && ((c >> 8) & 0xff) > 200 && (c & 0xff) > 200;
                }
            lastBright = bright;
            return bright > 2000;
        };
        if (until(grown, 30)) return shot;
        if (shot) savePNG(*shot, "e2e-offer-not-grown.png");
        ADD_FAILURE() << "window " << w.x << "," << w.y << " " << w.width << "x" << w.height << " body " << std::hex << lastBody
                      << std::dec << " bright " << lastBright;
        return std::nullopt;
    }
    ::Window focusWindow() {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(peek, &focus, &revert);
        return focus;
    }
    std::string installedVersion() const { return readFile(installed / "Contents/Resources/notes.txt"); }
    std::optional<platform::Data> pendingRecord() const {
        return platform::UserDefaults::make(defaultsOptions())->data(UpdateModel::pendingKey);
    }

    testsupport::TempXDG xdg;
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::unique_ptr<testsupport::WindowManager> wm;
    Display* peek = nullptr;
    testsupport::HttpsTestServer server{{kHost}};
    fs::path caFile;
    SigningKey maker = SigningKey::generate();
    fs::path installed = xdg.home() / "Applications/Vantor.app";
    pid_t oldCopy = -1;
    std::shared_ptr<platform::X11WindowServer> windows;
    std::shared_ptr<platform::Window> editor;
};

TEST_F(UpdateEndToEnd, InstallsRelaunchesAndTheNewCopyConfirms) {
    makeCopies(true);
    launchOldCopy();
    // The automatic check at launch finds 2.1: the offer drops out of the notch.
    std::optional<SheetWindow> sheet;
    ASSERT_TRUE(until([&] { return (sheet = sheetWindow()).has_value(); })) << readFile(xdg.root() / "old-copy.log");
    const auto shot = grownOffer(*sheet);
    ASSERT_TRUE(shot) << "the offer never showed grown";
    savePNG(*shot, "e2e-offer.png");

    // The pointer over the card gives it the keyboard; Return installs and the old copy ends.
    ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(sheet->x + sheet->width / 2), "150"}), 0);
    ASSERT_TRUE(until([&] { return focusWindow() == sheet->id; })) << "the sheet never took the keyboard";
    ASSERT_EQ(xvfb->xdotool({"key", "Return"}), 0);
    EXPECT_EQ(testsupport::waitExit(oldCopy, std::chrono::seconds(60)), 0) << readFile(xdg.root() / "old-copy.log");
    oldCopy = -1;
    EXPECT_EQ(server.requestCount("/updates/Vantor.zip"), 1u);

    // The script starts the new copy, which confirms: the marker is written, the backup and the
    // record are gone, and 2.1 stays in place.
    ASSERT_TRUE(until([&] { return logged("probe", "2.1", "confirmed"); })) << readFile(xdg.home() / "launches");
    EXPECT_TRUE(fs::exists(updateWorkDirectory() / "launched-2.1"));
    EXPECT_FALSE(fs::exists(backupPath(installed)));
    EXPECT_FALSE(fs::exists(updateWorkDirectory() / "update-2.1"));
    EXPECT_FALSE(pendingRecord());
    EXPECT_EQ(installedVersion(), "version 2.1\n");
    // The script ends once it saw the marker.
    for (const auto& l : launches())
        if (l.role == "watchdog") {
            const pid_t script = pid_t(std::atoi(l.event.c_str()));
            EXPECT_TRUE(until([&] { return !running(script) || !ours(script); })) << "the relaunch script still runs";
        }
}

TEST_F(UpdateEndToEnd, ANewCopyThatNeverConfirmsIsRolledBack) {
    makeCopies(false);
    launchOldCopy(2);
    std::optional<SheetWindow> sheet;
    ASSERT_TRUE(until([&] { return (sheet = sheetWindow()).has_value(); })) << readFile(xdg.root() / "old-copy.log");
    ASSERT_TRUE(grownOffer(*sheet));
    ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(sheet->x + sheet->width / 2), "150"}), 0);
    ASSERT_TRUE(until([&] { return focusWindow() == sheet->id; }));
    ASSERT_EQ(xvfb->xdotool({"key", "Return"}), 0);
    EXPECT_EQ(testsupport::waitExit(oldCopy, std::chrono::seconds(60)), 0) << readFile(xdg.root() / "old-copy.log");
    oldCopy = -1;

    // The new copy starts and never confirms; the script stops it, puts 2.0 back and starts it.
    ASSERT_TRUE(until([&] { return logged("probe", "2.1", "waiting"); })) << readFile(xdg.home() / "launches");
    ASSERT_TRUE(until([&] {
        int copies = 0;
        for (const auto& l : launches()) copies += l.role == "copy" && l.version == "2.0" && l.event == "launched";
        return copies == 2;
    })) << readFile(xdg.home() / "launches");
    EXPECT_TRUE(logged("probe", "2.1", "stopped"));
    EXPECT_EQ(installedVersion(), "version 2.0\n");
    EXPECT_FALSE(fs::exists(backupPath(installed)));
    EXPECT_FALSE(fs::exists(installed.parent_path() / ".Vantor-failed.app"));
    EXPECT_FALSE(fs::exists(updateWorkDirectory() / "launched-2.1"));
    pid_t restored = 0;
    for (const auto& l : launches())
        if (l.role == "copy" && l.event == "launched") restored = l.pid;
    EXPECT_TRUE(running(restored) && ours(restored)) << "the old copy is not running again";
    // Started again, it reads the record of the install that did not take and drops it.
    EXPECT_TRUE(until([&] { return !pendingRecord(); }));
}

TEST_F(UpdateEndToEnd, AReturnTypedInAnotherWindowInstallsNothing) {
    makeCopies(true);
    // The window the user types in, managed and focused by openbox.
    windows = platform::X11WindowServer::connect(xvfb->display().c_str());
    ASSERT_TRUE(windows);
    platform::WindowServer::install(windows);
    int editorReturns = 0;
    editor = windows->makeWindow({200, 200, 480, 300}, {platform::StyleMask::titled, false, "Editor"});
    editor->setContentHost(std::make_shared<ui::ViewHost>([&] {
        return ui::ColorView(platform::Color(0.85, 0.85, 0.8)).onCommand(ui::Command::confirm, [&] { ++editorReturns; });
    }));
    editor->makeKeyAndOrderFront();
    windows->activate();
    const ::Window editorX = windows->xWindow(editor->windowNumber());
    ASSERT_TRUE(until([&] { return focusWindow() == editorX && editor->isKeyWindow(); })) << "openbox did not focus the editor";
    ASSERT_EQ(xvfb->xdotool({"mousemove", "100", "700"}), 0);

    launchOldCopy();
    std::optional<SheetWindow> sheet;
    ASSERT_TRUE(until([&] { return (sheet = sheetWindow()).has_value(); })) << readFile(xdg.root() / "old-copy.log");
    const auto shot = grownOffer(*sheet);
    ASSERT_TRUE(shot);
    savePNG(*shot, "e2e-offer-beside-editor.png");
    EXPECT_EQ(focusWindow(), editorX);

    ASSERT_EQ(xvfb->xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(until([&] { return editorReturns == 1; }));
    // The offer is still up, nothing was fetched, the old copy runs on untouched.
    EXPECT_TRUE(sheetWindow());
    EXPECT_EQ(testsupport::waitExit(oldCopy, std::chrono::milliseconds(0)), -1);
    EXPECT_EQ(server.requestCount("/updates/Vantor.zip"), 0u);
    EXPECT_EQ(installedVersion(), "version 2.0\n");
    EXPECT_FALSE(pendingRecord());
    EXPECT_FALSE(fs::exists(backupPath(installed)));
}

}  // namespace update_end_to_end_test
