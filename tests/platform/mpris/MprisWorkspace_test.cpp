// The players' side of the workspace from the bus: running, launch and quit notifications,
// bringing forward; other applications answered by the workspace behind it.
#include "MprisFixture.h"
#include "platform/mpris/MprisWorkspace.h"
#include "support/doubles/FakeWorkspace.h"

namespace mprisworkspace_test {

using namespace mpristest;

TEST_F(MprisTest, WorkspaceTellsPlayersFromTheBus) {
    auto watcher = platform::MprisWatcher::start();
    auto fallback = std::make_shared<platform::FakeWorkspace>();
    fallback->launch("org.example.editor", false);
    platform::MprisWorkspace workspace(watcher, fallback);
    std::vector<std::pair<std::string, std::string>> notes;
    auto observe = [&](const char* name) {
        return workspace.notificationCenter().addObserver(name, {}, [&notes](const platform::Notification& n) {
            notes.emplace_back(n.name, platform::plistString(n.userInfo, platform::Workspace::applicationKey).value_or(""));
        });
    };
    auto t1 = observe(platform::Workspace::didLaunchApplicationNotification);
    auto t2 = observe(platform::Workspace::didTerminateApplicationNotification);

    ASSERT_TRUE(pumpUntil([&] {
        return workspace.runningApplications("com.spotify.client").has_value() &&
               workspace.runningApplications("com.apple.Music").has_value();
    }));
    EXPECT_TRUE(workspace.runningApplications("com.spotify.client")->empty());
    EXPECT_TRUE(workspace.runningApplications("com.apple.Music")->empty());
    // Not a player: the workspace behind answers.
    ASSERT_TRUE(workspace.runningApplications("org.example.editor"));
    EXPECT_EQ(workspace.runningApplications("org.example.editor")->size(), 1u);

    auto player = startPlayer();
    ASSERT_TRUE(player);
    ASSERT_TRUE(pumpUntil([&] { return !notes.empty(); }));
    auto running = workspace.runningApplications("com.spotify.client");
    ASSERT_TRUE(running && running->size() == 1u);
    EXPECT_TRUE(workspace.activate(running->front()));
    ASSERT_TRUE(player->waitForCalls(1, 5));
    EXPECT_EQ(player->calls().front(), "Raise");
    EXPECT_TRUE(workspace.activate({"org.example.editor", 0}));
    EXPECT_EQ(fallback->activations(), std::vector<std::string>{"org.example.editor"});

    player.reset();
    ASSERT_TRUE(pumpUntil([&] { return notes.size() >= 2; }));
    const std::vector<std::pair<std::string, std::string>> expected{
        {platform::Workspace::didLaunchApplicationNotification, "com.spotify.client"},
        {platform::Workspace::didTerminateApplicationNotification, "com.spotify.client"},
    };
    EXPECT_EQ(notes, expected);
    EXPECT_TRUE(workspace.runningApplications("com.spotify.client")->empty());
}

TEST_F(MprisTest, InstalledBackEndServesTheDefaults) {
    auto previousEngine = platform::defaultScriptEngine();
    auto previousWorkspace = platform::Workspace::shared();
    auto player = startPlayer();
    ASSERT_TRUE(player);
    {
        auto backEnd = platform::installMprisBackEnd();
        EXPECT_EQ(platform::defaultScriptEngine(), backEnd.engine);
        EXPECT_EQ(platform::Workspace::shared(), backEnd.workspace);
        auto o = runScript(*platform::defaultScriptEngine(), tolvin::PlayerScripts::statusScript(tolvin::PlayerApp::spotify));
        ASSERT_TRUE(o.reply);
        EXPECT_EQ(o.reply->items.size(), 8u);
        ASSERT_TRUE(pumpUntil([] {
            auto r = platform::Workspace::shared()->runningApplications("com.spotify.client");
            return r && !r->empty();
        }));
    }
    platform::setDefaultScriptEngine(previousEngine);
    platform::Workspace::setShared(previousWorkspace);
}

}  // namespace mprisworkspace_test
