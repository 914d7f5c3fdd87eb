// The desktop portal layer against the real xdg-desktop-portal and its GTK back end on a private
// session bus under Xvfb: the file dialogs are answered by typing into them with xdotool.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/portal/DesktopPortal.h"
#include "platform/runtime/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

namespace desktop_portal_test {

using platform::RunLoop;
using platform::URL;
using platform::portal::DesktopPortal;
using platform::portal::FileChoice;
using platform::portal::PortalStatus;

namespace {

template <class T>
std::optional<T> answer(const std::function<void(std::function<void(const T&)>)>& ask, double seconds = 30) {
    std::optional<T> result;
    ask([&](const T& t) { result = t; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, seconds));
    return result;
}

// A desktop with a portal: Xvfb, a private session bus, the GTK back end and the portal itself.
class PortalDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("/usr/libexec/xdg-desktop-portal") || !testsupport::onPath("/usr/libexec/xdg-desktop-portal-gtk"))
            GTEST_SKIP() << "xdg-desktop-portal and xdg-desktop-portal-gtk are not installed";
        ASSERT_TRUE(x_.ok());
        ASSERT_TRUE(bus_.ok());
        auto env = testsupport::environmentWithDisplay(x_.display());
        env.push_back("XDG_CURRENT_DESKTOP=GNOME");
        env.push_back("GTK_A11Y=none");
        env.push_back("NO_AT_BRIDGE=1");
        env.push_back("GSETTINGS_BACKEND=memory");
        // The portal finds its back end by name when it starts: the back end comes first.
        auto connection = platform::dbus::BusConnection::open(platform::dbus::BusConnection::Kind::session, bus_.address());
        ASSERT_TRUE(connection);
        std::string backendOwner;
        platform::dbus::ServiceOwner backendName(connection, "org.freedesktop.impl.portal.desktop.gtk",
                                                 [&](const std::string& o) { backendOwner = o; });
        backend_ = testsupport::spawnChild({"/usr/libexec/xdg-desktop-portal-gtk", "--replace"}, env,
                                           {(dir_ / "gtk.log").string(), false, true});
        ASSERT_GT(backend_, 0);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !backendOwner.empty(); }, 30)) << "the GTK back end never took its name";
        portalProcess_ = testsupport::spawnChild({"/usr/libexec/xdg-desktop-portal", "--replace"}, env,
                                                 {(dir_ / "portal.log").string(), false, true});
        ASSERT_GT(portalProcess_, 0);
        portal_ = DesktopPortal::make(bus_.address());
        std::string owner;
        portal_->onOwnerChange = [&](const std::string& o) { owner = o; };
        // Any call connects; the owner follows when the portal has taken its name.
        portal_->readSetting("org.freedesktop.appearance", "color-scheme", [](PortalStatus, const platform::portal::BusValue&) {});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !owner.empty(); }, 30)) << "the portal never took its name";
        portal_->onOwnerChange = nullptr;
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const char* log : {"gtk.log", "portal.log"}) {
                std::ifstream in(dir_ / log);
                std::printf("--- %s\n%s\n", log, std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            }
        }
        if (portalProcess_ > 0) testsupport::endChild(portalProcess_);
        if (backend_ > 0) testsupport::endChild(backend_);
    }
    // Waits for the dialog titled `title`, focuses it and sends the keys (xdotool words).
    void answerDialog(const std::string& title, const std::vector<std::vector<std::string>>& steps) {
        std::string window;
        {
            const auto out = dir_ / "window";
            // --sync waits for the window to be mapped.
            ASSERT_EQ(x_.xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, {out.string()}), 0);
            std::ifstream in(out);
            std::getline(in, window);
        }
        ASSERT_FALSE(window.empty());
        ASSERT_EQ(x_.xdotool({"windowfocus", "--sync", window}), 0);
        for (const auto& step : steps) ASSERT_EQ(x_.xdotool(step), 0);
    }
    // Runs the loop while xdotool answers a dialog on another thread of control (a child).
    template <class T>
    std::optional<T> withDialog(const std::function<void(std::function<void(const T&)>)>& ask, const std::string& title,
                                const std::vector<std::vector<std::string>>& steps) {
        std::optional<T> result;
        ask([&](const T& t) { result = t; });
        // The dialog appears once the portal has the request; xdotool waits for it by itself,
        // but our loop must keep serving the bus meanwhile.
        bool typed = false;
        std::thread typist([&] {
            answerDialog(title, steps);
            typed = true;
        });
        const bool answered = RunLoop::main().runUntil([&] { return result.has_value(); }, 60);
        typist.join();
        EXPECT_TRUE(typed);
        EXPECT_TRUE(answered);
        return result;
    }

    testsupport::Xvfb x_;
    testsupport::PrivateSessionBus bus_;
    testsupport::TempDir dir_;
    pid_t backend_ = -1, portalProcess_ = -1;
    std::shared_ptr<DesktopPortal> portal_;
};

}  // namespace

TEST_F(PortalDesktop, SaveFileAnsweredByTypingANameWritesWhereTheUserChose) {
    std::filesystem::create_directories(dir_ / "cards");
    platform::portal::SaveFileOptions options;
    options.title = "Save the lyric card";
    options.currentName = "card.png";
    options.currentFolder = dir_ / "cards";
    options.filters = {{"PNG images", {"*.png"}, {"image/png"}}};
    const auto choice = withDialog<FileChoice>(
        [&](auto done) { portal_->saveFile(options, done); }, options.title,
        {{"key", "ctrl+a"}, {"type", "--delay", "20", "chosen.png"}, {"key", "Return"}});
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->status, PortalStatus::done) << choice->error;
    ASSERT_EQ(choice->files.size(), 1u);
    EXPECT_EQ(choice->files[0], dir_ / "cards" / "chosen.png");
    // The caller writes the file there.
    std::ofstream(choice->files[0]) << "png";
    EXPECT_TRUE(std::filesystem::exists(dir_ / "cards" / "chosen.png"));
}

TEST_F(PortalDesktop, OpenFileWithAFilterReturnsTheChosenFileAndEscapeCancels) {
    const auto folder = dir_ / "pictures";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "cover.png") << "png";
    std::ofstream(folder / "notes.txt") << "text";
    platform::portal::OpenFileOptions options;
    options.title = "Choose a picture";
    options.currentFolder = folder;
    options.filters = {{"Images", {"*.png"}, {}}};
    // A typed path opens the location field; Return takes it.
    const auto choice = withDialog<FileChoice>([&](auto done) { portal_->openFile(options, done); }, options.title,
                                               {{"type", "--delay", "20", (folder / "cover.png").string()}, {"key", "Return"}});
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->status, PortalStatus::done) << choice->error;
    ASSERT_EQ(choice->files.size(), 1u);
    EXPECT_EQ(choice->files[0], folder / "cover.png");

    const auto cancelled =
        withDialog<FileChoice>([&](auto done) { portal_->openFile(options, done); }, options.title, {{"key", "Escape"}});
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, PortalStatus::cancelled);
    EXPECT_TRUE(cancelled->files.empty());
}

TEST_F(PortalDesktop, SettingsAreReadThroughTheirVariants) {
    std::optional<std::pair<PortalStatus, platform::portal::BusValue>> read;
    portal_->readSetting("org.freedesktop.appearance", "color-scheme",
                         [&](PortalStatus s, const platform::portal::BusValue& v) { read.emplace(s, v); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return read.has_value(); }, 30));
    EXPECT_EQ(read->first, PortalStatus::done);
    // The GTK back end keeps no color scheme of its own: 0, "no preference", or no value.
    if (read->second.kind != platform::portal::BusValue::Kind::none) EXPECT_EQ(read->second.asInteger().value_or(-1), 0);

    read.reset();
    portal_->readSetting("org.example.nothing", "here", [&](PortalStatus s, const platform::portal::BusValue& v) { read.emplace(s, v); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return read.has_value(); }, 30));
    EXPECT_EQ(read->second.kind, platform::portal::BusValue::Kind::none);
}

TEST(DesktopPortalWithoutAPortal, EveryCallAnswersUnavailable) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    for (const std::optional<std::string>& address : {std::optional<std::string>(bus.address()), std::optional<std::string>("unix:path=/nonexistent")}) {
        SCOPED_TRACE(*address);
        auto portal = DesktopPortal::make(address);
        const auto open = answer<FileChoice>([&](auto done) { portal->openFile({}, done); });
        ASSERT_TRUE(open);
        EXPECT_EQ(open->status, PortalStatus::unavailable);
        const auto save = answer<FileChoice>([&](auto done) { portal->saveFile({}, done); });
        ASSERT_TRUE(save);
        EXPECT_EQ(save->status, PortalStatus::unavailable);
        const auto uri = answer<PortalStatus>([&](auto done) { portal->openURI(*URL::parse("https://example.org/"), done); });
        ASSERT_TRUE(uri);
        EXPECT_EQ(*uri, PortalStatus::unavailable);
        std::optional<PortalStatus> setting;
        portal->readSetting("org.freedesktop.appearance", "color-scheme",
                            [&](PortalStatus s, const platform::portal::BusValue&) { setting = s; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return setting.has_value(); }, 10));
        EXPECT_EQ(*setting, PortalStatus::unavailable);
    }
}

TEST(DesktopPortalAnswers, OnlyLocalFileAddressesComeBack) {
    struct Case {
        std::vector<std::string> uris;
        PortalStatus status;
        std::vector<std::filesystem::path> files;
    } cases[] = {
        {{"file:///home/me/a%20b.png"}, PortalStatus::done, {"/home/me/a b.png"}},
        {{"file:///x/1", "file://localhost/x/2"}, PortalStatus::done, {"/x/1", "/x/2"}},
        {{"https://example.org/a.png"}, PortalStatus::failed, {}},
        {{"file://elsewhere.example/a"}, PortalStatus::failed, {}},
        {{"file:///x/%00evil"}, PortalStatus::failed, {}},
        {{"file:///x/a\r\nfile:///etc/passwd"}, PortalStatus::done, {}},
        {{"file:///ok", "ftp://no"}, PortalStatus::done, {"/ok"}},
        {{}, PortalStatus::done, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uris.empty() ? std::string("(none)") : c.uris.front());
        const FileChoice choice = platform::portal::filesFromURIs(c.uris);
        EXPECT_EQ(choice.files, c.files);
        if (!(c.uris.size() == 1 && c.uris[0].find('\r') != std::string::npos)) EXPECT_EQ(choice.status, c.status);
    }
    EXPECT_EQ(platform::portal::requestPath(":1.42", "vantor3"), "/org/freedesktop/portal/desktop/request/1_42/vantor3");
}

}  // namespace desktop_portal_test
