#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>

#include "BrowserPeers.h"
#include "app/Browser/BrowserBridge.h"
#include "platform/runtime/RunLoop.h"
#include "platform/socket/UnixSocket.h"

namespace browser_bridge_test {

using namespace tolvin;
using namespace browser_peers;
using Kind = BrowserBridge::Event::Kind;

class BrowserBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("socat")) GTEST_SKIP() << "socat is not installed";
        requirement = peers.requirement();
        ASSERT_TRUE(requirement);
    }
    void TearDown() override {
        if (bridge) bridge->stop();
        if (HasFailure())
            for (const auto& e : events) std::cerr << "event " << int(e.kind) << " id " << e.id << " " << e.reason << "\n";
    }
    std::shared_ptr<BrowserBridge> startBridge(std::optional<std::string> req) {
        // Events already on their way when a test ends land in that test's own list.
        auto b = BrowserBridge::make(path, std::move(req), [log = log](const BrowserBridge::Event& e) { log->push_back(e); });
        b->start();
        return b;
    }
    // Waits for the events the bridge reports, up to `count` in all.
    bool waitForEvents(std::size_t count) {
        return platform::RunLoop::main().runUntil([&] { return events.size() >= count; }, 20);
    }
    std::vector<BrowserBridge::Event> ofKind(Kind kind) const {
        std::vector<BrowserBridge::Event> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }

    SignedHost peers;
    std::string path = (peers.dir / "bridge.sock").string();
    std::optional<std::string> requirement;
    std::shared_ptr<BrowserBridge> bridge;
    std::shared_ptr<std::vector<BrowserBridge::Event>> log = std::make_shared<std::vector<BrowserBridge::Event>>();
    std::vector<BrowserBridge::Event>& events = *log;
};

TEST_F(BrowserBridgeTest, ReadsFramesAndWritesCommands) {
    bridge = startBridge(requirement);
    auto host = peers.connect(path);
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ(events[0].kind, Kind::connected);
    EXPECT_EQ(events[0].browserPID, ::getpid());  // the host program's parent
    const long id = events[0].id;

    // Two frames in one write, a frame split across writes, a valid JSON frame of another
    // version (no event, the connection stays), then one more.
    ASSERT_TRUE(host->write(frame(hello()) + frame(state("1", true))));
    const std::string split = frame(state("2", false));
    ASSERT_TRUE(host->write(split.substr(0, 7)));
    ASSERT_TRUE(waitForEvents(3));
    ASSERT_TRUE(host->write(split.substr(7) + frame(R"({"v":2,"type":"hello","agent":"x","version":"1"})") + frame(gone("1"))));
    ASSERT_TRUE(waitForEvents(5));
    ASSERT_EQ(events.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(events[i].kind, Kind::message);
        EXPECT_EQ(events[i].id, id);
    }
    EXPECT_TRUE(events[1].message->isHello());
    EXPECT_EQ(events[2].message->state()->tab, "1");
    EXPECT_EQ(events[3].message->state()->tab, "2");
    EXPECT_EQ(events[4].message->gone()->tab, "1");

    // Commands reach the peer framed, in order; one that cannot be framed is lost quietly.
    BrowserCommand toggle{"1", BrowserCommand::Action::toggle, std::nullopt};
    bridge->send(toggle.encoded(), id);
    bridge->send(platform::Data(NativeMessageFramer::hostToBrowserLimit + 1, ' '), id);
    bridge->send(BrowserCommand{"2", BrowserCommand::Action::seek, 12.5}.encoded(), id);
    EXPECT_EQ(readFrame(*host), R"({"action":"toggle","tab":"1","type":"command","v":1})");
    EXPECT_EQ(readFrame(*host), R"({"action":"seek","tab":"2","type":"command","v":1,"value":12.5})");

    // The peer ends: closed once; a send to its id afterwards does nothing.
    host->closeInput();
    ASSERT_TRUE(waitForEvents(6));
    EXPECT_EQ(events[5].kind, Kind::closed);
    EXPECT_EQ(events[5].id, id);
    bridge->send(toggle.encoded(), id);
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(events.size(), 6u);
}

TEST_F(BrowserBridgeTest, RefusesPeersThatAreNotTheHost) {
    struct Case { const char* what; bool withRequirement; bool genuine; };
    const Case cases[] = {
        {"the system's socat", true, false},
        {"no requirement, genuine host", false, true},
        {"no requirement, socat", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        bridge = startBridge(c.withRequirement ? requirement : std::nullopt);
        auto peer = c.genuine ? peers.connect(path) : peers.connect(path, "/usr/bin/socat");
        ASSERT_TRUE(waitForEvents(1));
        ASSERT_EQ(events[0].kind, Kind::refused);
        EXPECT_EQ(events[0].reason, "peer " + std::to_string(peer->pid()) + " is not the Vantor browser host");
        EXPECT_EQ(peer->wait(), 0);  // closed at once: socat ends
        EXPECT_EQ(events.size(), 1u);
        bridge->stop();
        bridge.reset();
    }
}

TEST_F(BrowserBridgeTest, AtMostEightPeers) {
    bridge = startBridge(requirement);
    std::vector<std::unique_ptr<testsupport::PipedChild>> hosts;
    for (int i = 0; i < 8; ++i) {
        hosts.push_back(peers.connect(path));
        ASSERT_TRUE(waitForEvents(hosts.size()));
    }
    EXPECT_EQ(ofKind(Kind::connected).size(), 8u);
    auto ninth = peers.connect(path);
    ASSERT_TRUE(waitForEvents(9));
    EXPECT_EQ(events[8].kind, Kind::refused);
    EXPECT_EQ(events[8].reason, "too many connections");
    EXPECT_EQ(ninth->wait(), 0);

    // The eight still talk; after one leaves a new peer is accepted.
    ASSERT_TRUE(hosts[3]->write(frame(hello())));
    ASSERT_TRUE(waitForEvents(10));
    EXPECT_EQ(events[9].kind, Kind::message);
    hosts[0]->closeInput();
    ASSERT_TRUE(waitForEvents(11));
    EXPECT_EQ(events[10].kind, Kind::closed);
    auto tenth = peers.connect(path);
    ASSERT_TRUE(waitForEvents(12));
    EXPECT_EQ(events[11].kind, Kind::connected);
    EXPECT_EQ(events[11].id, 9);  // refusals take no id; ids are never reused
}

TEST_F(BrowserBridgeTest, DropsPeersThatMisbehave) {
    bridge = startBridge(requirement);
    // A declared length above 64 KiB.
    auto oversized = peers.connect(path);
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_TRUE(oversized->write(std::string("\x01\x00\x01\x00", 4)));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1].kind, Kind::closed);

    // A peer that stops reading: once its buffers are full a write times out and it is dropped.
    auto stalled = peers.connect(path);
    ASSERT_TRUE(waitForEvents(3));
    const long id = events[2].id;
    const platform::Data big(NativeMessageFramer::hostToBrowserLimit - 8, 'x');
    for (int i = 0; i < 4; ++i) bridge->send(big, id);
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(events[3].kind, Kind::closed);
    EXPECT_EQ(events[3].id, id);
}

TEST_F(BrowserBridgeTest, StopRemovesTheSocketWithoutClosedEvents) {
    bridge = startBridge(requirement);
    auto host = peers.connect(path);
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ(events[0].kind, Kind::connected);
    // A live listener: in use. (Its probe is a peer of its own, refused.)
    EXPECT_THROW(startBridge(requirement), platform::SocketFailure);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1].kind, Kind::refused);
    bridge->stop();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(host->wait(), -1);  // its connection was closed, so socat ended
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(events.size(), 2u);
    bridge = startBridge(requirement);  // the path is free again
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace browser_bridge_test
