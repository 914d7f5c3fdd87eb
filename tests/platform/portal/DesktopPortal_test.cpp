// The desktop portal layer against the real xdg-desktop-portal and its GTK back end on a private
// session bus under Xvfb: the file dialogs are answered by typing into them with xdotool.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <atomic>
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

// Wakes the main loop whenever a file in a folder is written, so runUntil can wait for what
// another process writes there.
class FolderWatch {
public:
    // If inotify fails, source_ stays null and the test simply runs without these wakeups. The
    // descriptor still belongs to the object and is closed by the destructor.
    explicit FolderWatch(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE) < 0) return;
        source_ = RunLoop::main().addSource(fd_, platform::FdEvents::readable, [fd = fd_](std::uint32_t) {
            // Drains every queued event, because unread ones would leave the descriptor readable
            // and the loop would be woken again at once. The non-blocking flag is what ends this
            // loop: read returns -1 when the queue is empty instead of stalling the main loop.
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
    }
    ~FolderWatch() {
        // The source goes before the descriptor, so the loop never polls a number that is closed
        // or already reused. The read callback holds its own copy of fd_ and must not run after
        // the close.
        if (source_) source_->invalidate();
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
    std::shared_ptr<platform::RunLoopSource> source_;
};

// Turns a callback call into a plain return value by running the main loop until the callback has
// stored its result. Running out of time records a test failure and returns nullopt, so callers
// check the optional before they dereference it. T has to be named at the call, since it cannot be
// deduced from a lambda.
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
    // Brings the desktop up in dependency order: display and bus, the user's files, the permission
    // store, the GTK back end, then the portal, with a wait for bus names before each step that
    // needs them. A skip or a failed ASSERT leaves this function early, and TearDown still runs,
    // so it must cope with processes that were never started.
    void SetUp() override {
        if (!testsupport::onPath("/usr/libexec/xdg-desktop-portal") || !testsupport::onPath("/usr/libexec/xdg-desktop-portal-gtk"))
            GTEST_SKIP() << "xdg-desktop-portal and xdg-desktop-portal-gtk are not installed";
        ASSERT_TRUE(x_.ok());
        ASSERT_TRUE(bus_.ok());
        // The user's programs: one that records what it was asked to open, the default for web
        // addresses and for text files.
        const auto home = dir_ / "data";
        std::filesystem::create_directories(home / "applications");
        record_ = dir_ / "opened";
        // The script appends its first argument and a newline, so several opens add up to one line
        // each in record_, which does not exist until the first open.
        const auto recorder = dir_.write("recorder", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_.string() + "'\n");
        // The Exec line below runs the script directly, so it needs the execute bit.
        std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
        // The %u in Exec hands the program a single address, which the script sees as $1.
        dir_.write("data/applications/recorder.desktop", "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                                                              " %u\nMimeType=x-scheme-handler/https;text/plain;\n");
        dir_.write("config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/https=recorder.desktop\ntext/plain=recorder.desktop\n");
        // This environment goes to the child processes only; the test process keeps its own. The
        // data and config folders point into dir_, so the programs and defaults written above are
        // found and the real user's defaults stay out of the way.
        auto env = testsupport::environmentWithDisplay(x_.display());
        env.push_back("XDG_DATA_HOME=" + home.string());
        env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
        // The portal chooses its back end by the current desktop, and the GTK one is meant for
        // GNOME.
        env.push_back("XDG_CURRENT_DESKTOP=GNOME");
        env.push_back("GTK_A11Y=none");
        env.push_back("NO_AT_BRIDGE=1");
        // Settings live in memory, so nothing is read from or saved to the settings of the user
        // who runs the tests.
        env.push_back("GSETTINGS_BACKEND=memory");
        // The portal keeps the user's choices of programs in the permission store.
        permissions_ = testsupport::spawnChild({"/usr/libexec/xdg-permission-store", "--replace"}, env,
                                               {(dir_ / "permissions.log").string(), false, true});
        ASSERT_GT(permissions_, 0);
        // The portal finds its back end by name when it starts: the back end comes first.
        auto connection = platform::dbus::BusConnection::open(platform::dbus::BusConnection::Kind::session, bus_.address());
        ASSERT_TRUE(connection);
        // Declared before the two watches, whose callbacks write to them by reference, so the
        // strings are destroyed after the watches.
        std::string backendOwner, storeOwner;
        platform::dbus::ServiceOwner backendName(connection, "org.freedesktop.impl.portal.desktop.gtk",
                                                 [&](const std::string& o) { backendOwner = o; });
        platform::dbus::ServiceOwner storeName(connection, "org.freedesktop.impl.portal.PermissionStore",
                                               [&](const std::string& o) { storeOwner = o; });
        backend_ = testsupport::spawnChild({"/usr/libexec/xdg-desktop-portal-gtk", "--replace"}, env,
                                           {(dir_ / "gtk.log").string(), false, true});
        ASSERT_GT(backend_, 0);
        // An owner string that is no longer empty means the name has been taken. Both names are
        // needed before the portal starts.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !backendOwner.empty() && !storeOwner.empty(); }, 30))
            << "the GTK back end or the permission store never took its name";
        portalProcess_ = testsupport::spawnChild({"/usr/libexec/xdg-desktop-portal", "--replace"}, env,
                                                 {(dir_ / "portal.log").string(), false, true});
        ASSERT_GT(portalProcess_, 0);
        portal_ = DesktopPortal::make(bus_.address());
        std::string owner;
        // The callback refers to the local owner, so it is cleared again below before SetUp
        // returns; a later change of owner would otherwise write to a string that is gone.
        portal_->onOwnerChange = [&](const std::string& o) { owner = o; };
        // Any call connects; the owner follows when the portal has taken its name.
        portal_->readSetting("org.freedesktop.appearance", "color-scheme", [](PortalStatus, const platform::portal::BusValue&) {});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !owner.empty(); }, 30)) << "the portal never took its name";
        portal_->onOwnerChange = nullptr;
    }
    void TearDown() override {
        // The logs lie in dir_, which is removed with the fixture, so this is the last chance to
        // show them. Setting PORTAL_LOGS prints them for passing tests too.
        if (HasFailure() || getenv("PORTAL_LOGS")) {
            for (const char* log : {"gtk.log", "portal.log", "permissions.log"}) {
                std::ifstream in(dir_ / log);
                std::printf("--- %s\n%s\n", log, std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            }
        }
        // The portal ends before the two services it uses, and all of them end before the members
        // holding the bus and the display are destroyed. A pid still at -1 was never started.
        if (portalProcess_ > 0) testsupport::endChild(portalProcess_);
        if (backend_ > 0) testsupport::endChild(backend_);
        if (permissions_ > 0) testsupport::endChild(permissions_);
    }
    // Waits for the dialog titled `title`, focuses it and sends the keys (xdotool words); then
    // sends `confirm` until `answered` (a dialog still reading the typed folder ignores Return).
    void answerDialog(const std::string& title, const std::vector<std::vector<std::string>>& steps,
                      const std::vector<std::string>& confirm, const std::atomic<bool>& answered) {
        // Runs on the typing thread. A failed ASSERT leaves only this helper: the test is marked
        // as failed, but the main thread goes on waiting for its answer until its own limit.
        std::string window;
        {
            const auto out = dir_ / "window";
            // --sync waits for the window to be mapped.
            ASSERT_EQ(x_.xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, {out.string()}), 0);
            // xdotool prints one window id per line, and the first match is the one used.
            std::ifstream in(out);
            std::getline(in, window);
        }
        ASSERT_FALSE(window.empty());
        // Keys sent without a window go to whichever window has the focus, so the dialog must have
        // it before the first step.
        ASSERT_EQ(x_.xdotool({"windowfocus", "--sync", window}), 0);
        for (const auto& step : steps) ASSERT_EQ(x_.xdotool(step), 0);
        // A key sent while the dialog is going reaches a window GTK has already unrealized, and
        // the backend may then never show the next dialog: confirm only while the window stands.
        for (int tries = 0; !confirm.empty() && !answered && tries < 40; ++tries) {
            // Without --sync the search returns at once, and a nonzero exit code means that no
            // visible window has this title any more.
            if (x_.xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, {(dir_ / "still").string()}) != 0) break;
            x_.xdotool(confirm);
            // Waits up to 10 times 50 ms, half a second, between two confirmations, but stops
            // early once the answer is in. With 40 tries that makes about 20 seconds plus the time
            // xdotool takes, well inside the 60 seconds withDialog allows.
            for (int i = 0; i < 10 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Runs the loop while xdotool answers a dialog from another thread.
    template <class T>
    std::optional<T> withDialog(const std::function<void(std::function<void(const T&)>)>& ask, const std::string& title,
                                const std::vector<std::vector<std::string>>& steps, const std::vector<std::string>& confirm) {
        // Only the callback and the waiting thread touch result; the typing thread sees nothing
        // but the atomic flag, so result needs no lock.
        std::optional<T> result;
        std::atomic<bool> answered = false;
        ask([&](const T& t) {
            result = t;
            answered = true;
        });
        // The dialog appears once the portal has the request; our loop keeps serving the bus.
        std::atomic<bool> typed = false;
        // The xdotool calls block, so they need a thread of their own while this one runs the loop
        // that receives the reply.
        std::thread typist([&] {
            answerDialog(title, steps, confirm, answered);
            typed = true;
        });
        const bool done = RunLoop::main().runUntil([&] { return result.has_value(); }, 60);
        // After a timeout no callback has set the flag, so it is set here to stop the typist from
        // confirming through its remaining tries.
        answered = true;
        // The thread refers to locals and parameters of this call, so it has to finish before they
        // go out of scope.
        typist.join();
        EXPECT_TRUE(typed);
        EXPECT_TRUE(done);
        return result;
    }

    // Members are destroyed in reverse order, so portal_ lets go of its connection before the bus
    // and the display disappear.
    testsupport::Xvfb x_;
    testsupport::PrivateSessionBus bus_;
    testsupport::TempDir dir_;
    pid_t backend_ = -1, portalProcess_ = -1, permissions_ = -1;
    std::filesystem::path record_;
    std::shared_ptr<DesktopPortal> portal_;
};

}  // namespace

TEST_F(PortalDesktop, SaveFileAnsweredByTypingANameWritesWhereTheUserChose) {
    // The folder must exist before the request, because the dialog is asked to start in it.
    std::filesystem::create_directories(dir_ / "cards");
    platform::portal::SaveFileOptions options;
    options.title = "Save the lyric card";
    options.currentName = "card.png";
    options.currentFolder = dir_ / "cards";
    options.filters = {{"PNG images", {"*.png"}, {"image/png"}}};
    // ctrl+a selects the suggested card.png, so the typed name replaces it instead of being added
    // to it. The result is therefore cards/chosen.png, which shows that the user's name wins over
    // currentName.
    const auto choice = withDialog<FileChoice>(
        [&](auto done) { portal_->saveFile(options, done); }, options.title,
        {{"key", "ctrl+a"}, {"type", "--delay", "20", "chosen.png"}}, {"key", "Return"});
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
    // This filter has a file pattern and no MIME type; the save test gives both.
    options.filters = {{"Images", {"*.png"}, {}}};
    // The location field takes a typed path; Return takes the file.
    const auto choice =
        withDialog<FileChoice>([&](auto done) { portal_->openFile(options, done); }, options.title,
                               {{"key", "ctrl+l"}, {"type", "--delay", "20", (folder / "cover.png").string()}}, {"key", "Return"});
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->status, PortalStatus::done) << choice->error;
    ASSERT_EQ(choice->files.size(), 1u);
    EXPECT_EQ(choice->files[0], folder / "cover.png");

    // Its own title, so the search cannot find the first dialog while it goes.
    options.title = "Choose another picture";
    // No steps are needed here: answerDialog focuses the window and then sends Escape until the
    // answer arrives. A dismissed dialog has to come back as cancelled, not as failed.
    const auto cancelled =
        withDialog<FileChoice>([&](auto done) { portal_->openFile(options, done); }, options.title, {}, {"key", "Escape"});
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, PortalStatus::cancelled);
    EXPECT_TRUE(cancelled->files.empty());
}

TEST_F(PortalDesktop, WebAddressesAndLocalFilesOpenWithTheUsersProgram) {
    // The watch covers dir_ itself and not its subfolders, which is enough because record_ lies
    // directly in it. When the recorder creates or appends to that file the loop wakes, and
    // runUntil can check its condition again.
    FolderWatch watch(dir_.path());
    // Reads the whole record afresh each time; a file that does not exist yet gives an empty
    // string.
    const auto opened = [&] {
        std::ifstream in(record_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto web = answer<PortalStatus>([&](auto done) { portal_->openURI(*URL::parse("https://example.org/a?b=1"), done); });
    ASSERT_TRUE(web);
    EXPECT_EQ(*web, PortalStatus::done);
    // The portal's answer and the program's writing are separate events, so the record gets a wait
    // of its own. The newline comes last in the script's output, so once it is there the address
    // is complete and can be compared exactly.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return opened().find('\n') != std::string::npos; }, 30));
    EXPECT_EQ(opened(), "https://example.org/a?b=1\n");

    // Not a web address: refused here, never sent.
    const auto other = answer<PortalStatus>([&](auto done) { portal_->openURI(*URL::parse("file:///etc/passwd"), done); });
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, PortalStatus::failed);

    const auto file = dir_ / "lyrics.txt";
    std::ofstream(file) << "words";
    const auto local = answer<PortalStatus>([&](auto done) { portal_->openLocalFile(file, false, done); });
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, PortalStatus::done);
    // Only the file name is looked for, whatever form of path or address the program received. The
    // earlier web address does not contain lyrics.txt, so a match can only come from this open.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return opened().find(file.filename().string()) != std::string::npos; }, 30)) << opened();

    // gone.txt is never created, so the call has to report failure.
    const auto missing = answer<PortalStatus>([&](auto done) { portal_->openLocalFile(dir_ / "gone.txt", false, done); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, PortalStatus::failed);
}

TEST_F(PortalDesktop, SettingsAreReadThroughTheirVariants) {
    // Empty until the callback runs, which tells a missing reply apart from a reply that carries
    // no value.
    std::optional<std::pair<PortalStatus, platform::portal::BusValue>> read;
    portal_->readSetting("org.freedesktop.appearance", "color-scheme",
                         [&](PortalStatus s, const platform::portal::BusValue& v) { read.emplace(s, v); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return read.has_value(); }, 30));
    EXPECT_EQ(read->first, PortalStatus::done);
    // The GTK back end keeps no color scheme of its own: 0, "no preference", or no value.
    if (read->second.kind != platform::portal::BusValue::Kind::none) {
        // The -1 stands in for a value that is not an integer, so a wrong type fails the
        // comparison as well.
        EXPECT_EQ(read->second.asInteger().value_or(-1), 0);
    }

    // Without the reset the next wait would be satisfied by the first answer.
    read.reset();
    portal_->readSetting("org.example.nothing", "here", [&](PortalStatus s, const platform::portal::BusValue& v) { read.emplace(s, v); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return read.has_value(); }, 30));
    // Only the absence of a value is checked for an unknown setting, not the status that comes
    // with it.
    EXPECT_EQ(read->second.kind, platform::portal::BusValue::Kind::none);
}

TEST(DesktopPortalWithoutAPortal, EveryCallAnswersUnavailable) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    // Covers two ways of having no portal: a working bus on which nobody owns the portal's name,
    // and an address where no bus can be reached. Both must still answer each call, because a
    // caller waits for its callback.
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
        // readSetting's callback takes two arguments and does not fit answer, so the wait is
        // written out. The optional is new for each address.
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
        {{"file:///x/a\r\nfile:///etc/passwd"}, PortalStatus::failed, {}},
        {{"file:///ok", "ftp://no"}, PortalStatus::done, {"/ok"}},
        {{}, PortalStatus::done, {}},
    };
    for (const auto& c : cases) {
        // front() must not be called on an empty vector, so the last row gets a label of its own.
        SCOPED_TRACE(c.uris.empty() ? std::string("(none)") : c.uris.front());
        const FileChoice choice = platform::portal::filesFromURIs(c.uris);
        EXPECT_EQ(choice.files, c.files);
        EXPECT_EQ(choice.status, c.status);
    }
    // The sender's unique name loses its colon and its dots become underscores, so :1.42 turns
    // into 1_42, followed by the token.
    EXPECT_EQ(platform::portal::requestPath(":1.42", "vantor3"), "/org/freedesktop/portal/desktop/request/1_42/vantor3");
}

}  // namespace desktop_portal_test
