// The bridge against the real accessibility bus (at-spi-bus-launcher and its registry on a private
// session bus) with pyatspi as the assistive tool, and the facts it shows for each kind of node.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "platform/a11y/AtspiBridge.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Kit.h"
#include "platform/ui/TextField.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Window.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace atspi_bridge_test {

using namespace platform::ui;
using platform::HeadlessWindowServer;
using platform::Rect;
using platform::RunLoop;
using platform::a11y::AccessibleFacts;
using platform::a11y::AtspiBridge;
namespace AtspiRole = platform::a11y::AtspiRole;
namespace AtspiState = platform::a11y::AtspiState;
using platform::Color;
using platform::Size;
using Json = nlohmann::json;

namespace {

// The bridge registers under this name, the client is told to look for it, and the dump expects it
// on the root node.
constexpr const char* kAppName = "VantorTest";

// What the views below act on, so the test can see an assistive tool's action arrive.
struct Model {
    // Runs of the named action on "Lyrics".
    int lyricsLookOpened = 0;
    // Clicks of "Play", whether by pointer or by an assistive tool.
    int played = 0;
};

// What the nodes show is worked out from the component's state on each build, so an action only
// sets state and the new value follows from the rebuild. The callbacks hold the model by shared
// pointer and can outlive the caller's own.
View PlayerPane(const std::shared_ptr<Model>& model) {
    return Component([model] {
        auto shuffle = state<bool>(false);
        auto volume = state<double>(0.5);
        auto query = state<std::string>("Nocturne");
        auto toggleActions = std::make_shared<AccessibilityActions>();
        // The flag becomes the node's value, "1" or "0", which a tool reads as checked or not.
        toggleActions->press = [shuffle] { shuffle.set(!shuffle.get()); };
        auto sliderActions = std::make_shared<AccessibilityActions>();
        sliderActions->setValue = [volume](const std::string& v) {
            // strtod leaves `end` at the start of the text when it finds no number, so "loud"
            // changes nothing, while "3" is held to 1.0. The finite check comes before the clamp
            // because clamp would let NaN through.
            char* end = nullptr;
            const double x = std::strtod(v.c_str(), &end);
            if (end != v.c_str() && std::isfinite(x)) volume.set(std::clamp(x, 0.0, 1.0));
        };
        // Only the upward step is given. That is why a tool is offered "increment" for this slider
        // and no "decrement".
        sliderActions->increment = [volume] { volume.set(std::min(1.0, volume.get() + 0.1)); };
        auto lyricsActions = std::make_shared<AccessibilityActions>();
        lyricsActions->named = {{"Change the lyrics look", [model] { ++model->lyricsLookOpened; }}};
        char shown[32];
        // %g drops trailing zeros: 0.8 is shown as "0.8", the very text the slider test compares
        // with, where std::to_string would give "0.800000".
        std::snprintf(shown, sizeof shown, "%g", volume.get());
        return VStack(8, {
            Text("Playback").accessibility({.traits = AccessibilityTrait::header}),
            Rectangle().fill(Color::gray()).frame(40, 20).accessibility({.label = "Shuffle",
                                                                          .value = shuffle.get() ? "1" : "0",
                                                                          .identifier = "shuffle",
                                                                          .role = AccessibilityRole::toggle,
                                                                          .actions = toggleActions}),
            Rectangle().fill(Color::gray()).frame(120, 20).accessibility({.label = "Volume",
                                                                           .value = shown,
                                                                           .identifier = "volume",
                                                                           .role = AccessibilityRole::slider,
                                                                           .minValue = 0,
                                                                           .maxValue = 1,
                                                                           .actions = sliderActions,
                                                                           .step = 0.1}),
            Rectangle().fill(Color::gray()).frame(200, 30).accessibility({.label = "Lyrics",
                                                                           .identifier = "island.lyrics.catcher",
                                                                           .actions = lyricsActions}),
            TextField(query.get(), query.setter(), {.placeholder = "Search", .identifier = "search"}).frame(160, 24),
            // A plain button, with no accessibility actions of its own: "press" is its click.
            Button("Play", [model] { ++model->played; }),
        });
    });
}

// The raw system call; it gives -1 on failure, so callers test for a descriptor below zero. The
// descriptor polls as readable once the process has ended.
int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Puts a titled window with the player pane on a headless screen and a bridge on private buses.
// The assistive tool is a separate process whose calls are answered by this program's main loop,
// so a test must keep that loop running for as long as the client runs. A test either scripts the
// client with act() or starts it directly with runClient().
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion or a skip leaves SetUp at once, and TearDown runs all the same, so
        // the members further down may still be null there.
        ASSERT_TRUE(bus.ok());
        a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address());
        if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed";
        server = std::make_shared<HeadlessWindowServer>();
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in Display"));
        platform::WindowServer::install(server);
        // The y axis of window frames points up from the bottom of the screen: this window spans
        // 200 to 420, so its top edge lies 982 - 420 = 562 pixels below the top of the screen.
        window = server->makeWindow(Rect{100, 200, 300, 220},
                                    {.styleMask = platform::StyleMask::titled | platform::StyleMask::closable, .title = "Player"});
        // The pointer is copied into the lambda; naming the member alone would capture `this` and
        // tie the host to the fixture.
        host = std::make_shared<ViewHost>([m = model] { return PlayerPane(m); }, Size{300, 220});
        window->setContentHost(host);
        window->orderFront();
        bridge = AtspiBridge::start(server, {.applicationName = kAppName});
        // Registration goes on in the loop after start() returns. Waiting for any status but
        // `connecting` lets a failed registration end the wait early, and the next line then tells
        // it from success.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return bridge->status() != AtspiBridge::Status::connecting; }, 20));
        ASSERT_EQ(bridge->status(), AtspiBridge::Status::registered);
    }
    void TearDown() override {
        // The bridge goes first, while the server and the window it shows still exist.
        bridge.reset();
        if (window) window->close();
        window.reset();
        host.reset();
        // The installed server is global; without this the next test would find this one's.
        platform::WindowServer::install(nullptr);
        server.reset();
    }

    // Runs the client to its end while the main loop serves it; its JSON answer.
    Json runClient(const std::vector<std::string>& arguments, const std::function<void()>& whileRunning = {}) {
        const std::string output = (dir / "client.json").string();
        // The client writes to a file and not to a pipe, so nobody has to drain its output while
        // the loop is busy serving it.
        const pid_t pid = a11y->startClient(arguments, output);
        EXPECT_GT(pid, 0);
        if (pid <= 0) return {};
        // The client's end has to arrive as an event of the loop. A blocking waitpid here would
        // stop the loop that answers the client, and each would wait for the other.
        const int fd = pidfdOpen(pid);
        bool ended = false;
        std::shared_ptr<platform::RunLoopSource> source;
        // Nothing else sets `ended`: without a pidfd the wait below runs its full 60 seconds and
        // fails.
        if (fd >= 0)
            source = RunLoop::main().addSource(fd, platform::FdEvents::readable, [&](std::uint32_t) { ended = true; });
        // Called with the source already in place, so a client that ends early is noticed even if
        // this callback turns the loop itself.
        if (whileRunning) whileRunning();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return ended; }, 60)) << "the client did not end";
        // Off the loop before the descriptor is closed, since its number may be given out again;
        // the callback also refers to a local of this call.
        if (source) source->invalidate();
        if (fd >= 0) close(fd);
        // The pidfd told that the client ended, not how. This collects the child and checks its
        // exit code.
        EXPECT_EQ(testsupport::waitExit(pid, std::chrono::seconds(10)), 0);
        const std::string text = testsupport::TempDir::read(output);
        // With exceptions off, broken JSON comes back as a discarded value, and the expectation
        // below can print the raw text.
        Json j = Json::parse(text, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << text;
        EXPECT_FALSE(j.contains("error")) << text;
        return j;
    }

    // The client's steps, run once the bridge has seen the client's listener.
    Json act(const Json& steps) {
        // The fifo is the starting gate: the client gets its path, and the go line is written only
        // when the bridge has a listener. The bridge sends no events while nobody listens, so a
        // step run too early could miss the very event it waits for. The fifo's name is fixed and
        // mkfifo refuses an existing path, so a test calls act() once.
        const std::string fifo = (dir / "go").string();
        const std::string script = dir.write("steps.json", steps.dump()).string();
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Held open for reading and writing: neither side's open waits for the other.
        const int go = open(fifo.c_str(), O_RDWR);
        EXPECT_GE(go, 0);
        Json out = runClient({"act", kAppName, fifo, script}, [&] {
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return bridge->isListenedTo(); }, 20));
            // Three bytes, the line feed included. They wait in the fifo if the client has not
            // opened it yet, because this side stays open until the client has ended.
            EXPECT_EQ(write(go, "go\n", 3), 3);
        });
        close(go);
        return out;
    }

    // Members are destroyed from the last to the first: the accessibility bus goes before the
    // session bus it was started on, and the folder goes after everything that may use files in
    // it.
    testsupport::TempDir dir;
    testsupport::PrivateSessionBus bus;
    std::unique_ptr<testsupport::AccessibilityBus> a11y;
    std::shared_ptr<HeadlessWindowServer> server;
    std::shared_ptr<platform::Window> window;
    // Made with the fixture, before SetUp, so that the host's builder can copy the pointer.
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<ViewHost> host;
    std::shared_ptr<AtspiBridge> bridge;
};

// Answers stand in the order of the script: answer i belongs to step i, counted from 0. A missing
// one throws and fails the test, where operator[] on a const array would be undefined.
const Json& step(const Json& out, std::size_t i) { return out.at("steps").at(i); }
// Whether a JSON array of strings, such as a list of states, holds this one.
bool has(const Json& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

}  // namespace

// The state is read before the press and again after its event. Awaiting the event in between
// matters: the press sets the view's state, and only the rebuild that follows changes what the
// node shows.
TEST_F(Bridge, AToolFindsTheToggleByItsLabelPressesItAndSeesTheStateAndItsEvent) {
    const Json out = act(Json::array({
        {{"find", "Shuffle"}, {"role", "toggle button"}},
        {{"state", "Shuffle"}},
        {{"action", "press"}, {"on", "Shuffle"}},
        {{"awaitEvent", "object:state-changed:checked"}, {"source", "Shuffle"}},
        {{"state", "Shuffle"}},
        {{"extents", "Shuffle"}},
        {{"find", "Playback"}},
        {{"text", "Playback"}},
    }));
    // Stops here with the whole answer printed; each lookup below would throw without "steps".
    ASSERT_TRUE(out.contains("steps")) << out.dump();
    EXPECT_TRUE(step(out, 0).at("found")) << out.dump();
    // Off is "checkable" without "checked", so a tool can tell an unchecked toggle from a node
    // that has no such state.
    EXPECT_FALSE(has(step(out, 1).at("states"), "checked"));
    EXPECT_TRUE(has(step(out, 1).at("states"), "checkable"));
    EXPECT_TRUE(step(out, 2).at("ran"));
    EXPECT_TRUE(step(out, 3).at("seen")) << out.at("events").dump();
    EXPECT_TRUE(has(step(out, 4).at("states"), "checked"));
    // The host agrees with what the tool saw: the press went through the view's own state.
    EXPECT_EQ(host->find("shuffle")->value, "1");

    // Screen pixels: the window's top-left corner (x 100, 982 - 420 from the top) plus the
    // element's place in it.
    const Rect f = host->find("shuffle")->frame;
    // The 420 is the window's y of 200 plus its height of 220. The size 40 by 20 is the frame
    // given to the rectangle in PlayerPane, and positions are rounded since the bus carries whole
    // pixels.
    EXPECT_EQ(step(out, 5).at("extents"), Json::array({100 + std::lround(f.minX()), 982 - 420 + std::lround(f.minY()), 40, 20}));
    EXPECT_EQ(step(out, 7).at("characters"), "Playback");
    EXPECT_EQ(step(out, 7).at("count"), 8);
}

// The answer to "setValue" is not looked at by itself: the event and the second "value" step show
// that it took effect.
TEST_F(Bridge, AToolReadsAndSetsASlidersValueAndRunsANamedAction) {
    const Json out = act(Json::array({
        {{"find", "Volume"}, {"role", "slider"}},
        {{"value", "Volume"}},
        {{"setValue", "Volume"}, {"to", 0.8}},
        {{"awaitEvent", "object:property-change:accessible-value"}, {"source", "Volume"}},
        {{"value", "Volume"}},
        {{"actions", "Volume"}},
        {{"find", "Lyrics"}},
        {{"actions", "Lyrics"}},
        {{"action", "Change the lyrics look"}, {"on", "Lyrics"}},
        {{"find", "Search"}, {"role", "entry"}},
        {{"text", "Search"}},
        {{"state", "Search"}},
        {{"find", "Play"}, {"role", "push button"}},
        {{"action", "press"}, {"on", "Play"}},
    }));
    ASSERT_TRUE(out.contains("steps")) << out.dump();
    EXPECT_TRUE(step(out, 0).at("found"));
    // The current value is parsed from the node's text "0.5"; the limits and the increment come
    // from the number fields beside it.
    EXPECT_DOUBLE_EQ(step(out, 1).at("current"), 0.5);
    EXPECT_DOUBLE_EQ(step(out, 1).at("minimum"), 0.0);
    EXPECT_DOUBLE_EQ(step(out, 1).at("maximum"), 1.0);
    EXPECT_DOUBLE_EQ(step(out, 1).at("increment"), 0.1);
    EXPECT_TRUE(step(out, 3).at("seen")) << out.at("events").dump();
    // The 0.8 went from the tool to the view's setValue as text, through the clamp into the state,
    // and back out through %g.
    EXPECT_DOUBLE_EQ(step(out, 4).at("current"), 0.8);
    EXPECT_EQ(host->find("volume")->value, "0.8");
    // Setting a value is no action in this list; it goes by way of the value interface.
    EXPECT_EQ(step(out, 5).at("names"), Json::array({"increment"}));
    // An action the view names itself is listed, and run, by that very name.
    EXPECT_EQ(step(out, 7).at("names"), Json::array({"Change the lyrics look"}));
    EXPECT_TRUE(step(out, 8).at("ran"));
    EXPECT_EQ(model->lyricsLookOpened, 1);
    EXPECT_EQ(step(out, 10).at("characters"), "Nocturne");
    EXPECT_TRUE(has(step(out, 11).at("states"), "editable"));
    EXPECT_TRUE(step(out, 12).at("found"));
    EXPECT_TRUE(step(out, 13).at("ran"));
    // The button defines no actions, so this one count shows that "press" reached its click
    // handler.
    EXPECT_EQ(model->played, 1);
}

TEST_F(Bridge, AToolThatComesLateSeesTheWholeTreeAsItIsNow) {
    // Changed long before any tool is there.
    ASSERT_TRUE(host->performAccessibilityAction("shuffle", AccessibilityAction::press));
    // No gate is needed: the change is already made, and the dump reads the tree as it stands when
    // the client asks.
    const Json out = runClient({"dump", kAppName});
    ASSERT_TRUE(out.contains("nodes")) << out.dump();
    const Json& nodes = out.at("nodes");
    // Indexing a const JSON array past its end is undefined, so the size is settled before nodes 0
    // and 1 are read.
    ASSERT_GE(nodes.size(), 2u);
    // The dump starts with the application, then the window as a "frame" named by its title, then
    // the nodes inside it.
    EXPECT_EQ(nodes[0].at("role"), "application");
    EXPECT_EQ(nodes[0].at("name"), kAppName);
    EXPECT_EQ(nodes[1].at("role"), "frame");
    EXPECT_EQ(nodes[1].at("name"), "Player");
    // Every node the host has, under the window, each once.
    std::multiset<std::string> seen, expected;
    // Multisets, because labels may repeat: a node shown twice or left out makes the two differ,
    // where plain sets could still match. The first two entries are the application and the frame.
    for (std::size_t i = 2; i < nodes.size(); ++i) seen.insert(nodes[i].at("name").get<std::string>());
    const auto tree = host->accessibilityTree();
    // The host's first node is skipped: the dump has no entry for it besides the window's frame.
    for (std::size_t i = 1; i < tree.size(); ++i) expected.insert(tree[i].info.label);
    EXPECT_EQ(seen, expected);
    for (const auto& n : nodes)
        if (n.at("name") == "Shuffle") EXPECT_TRUE(has(n.at("states"), "checked")) << n.dump();
}

// The fixture has already waited for registration, so the zeros at the end also show that
// registering by itself builds no tree and sends no event.
TEST_F(Bridge, WithNoToolTheApplicationDoesNoAccessibilityWork) {
    // Registered and idle: views change, windows come and go, and nothing is built or sent.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(host->performAccessibilityAction("shuffle", AccessibilityAction::press));
        ASSERT_TRUE(host->performAccessibilityAction("volume", AccessibilityAction::increment));
        // Each round waits until the views are laid out again, so the changes are really carried
        // through and not just marked as due.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !host->needsLayout(); }, 5));
    }
    // A window that opens and closes while nobody listens must leave the counters alone too.
    auto other = server->makeWindow(Rect{500, 500, 100, 100}, {.title = "Other"});
    other->setContentHost(std::make_shared<ViewHost>(Text("Another"), Size{100, 100}));
    other->orderFront();
    other->close();
    // The condition cannot come true, so the zero time limit ends the call and its result means
    // nothing. It gives the loop a turn for work that is already due before the counters are read.
    RunLoop::main().runUntil([] { return false; }, 0);
    EXPECT_FALSE(bridge->isListenedTo());
    EXPECT_EQ(bridge->treesBuilt(), 0u);
    EXPECT_EQ(bridge->eventsSent(), 0u);
}

// --- What each kind of node shows ----------------------------------------------------------------

TEST(AccessibleFactsOf, EachKindOfControlShowsItsRoleStatesActionsValueAndText) {
    // A node with the given abilities and all else at its defaults; `inc` stands for both
    // directions.
    auto actions = [](bool press, bool inc) {
        AccessibilityNode n;
        n.canPress = press;
        n.canIncrement = inc;
        n.canDecrement = inc;
        return n;
    };
    // The action list must match exactly, order included. The states are only sampled: those in
    // `has` must be there, those in `hasNot` must not, and others are not looked at.
    struct Case {
        const char* what;
        AccessibilityNode node;
        std::uint32_t role;
        std::set<std::uint32_t> has, hasNot;
        std::vector<std::string> actions;
    };
    std::vector<Case> cases;
    {
        auto n = actions(true, false);
        n.info.role = AccessibilityRole::toggle;
        n.info.value = "1";
        n.info.label = "Shuffle";
        // push_back copies the node, so the same `n` can be changed below into the next case
        // without touching this one.
        cases.push_back({"toggle on", n, AtspiRole::toggleButton, {AtspiState::checked, AtspiState::checkable}, {}, {"press"}});
        n.info.value = "0";
        n.info.isEnabled = false;
        // Disabling takes away "enabled" and "sensitive" but not the action: "press" stays listed.
        cases.push_back({"toggle off, disabled", n, AtspiRole::toggleButton, {AtspiState::checkable},
                         {AtspiState::checked, AtspiState::enabled, AtspiState::sensitive}, {"press"}});
    }
    {
        auto n = actions(false, true);
        n.info.role = AccessibilityRole::slider;
        n.info.value = "0.25";
        n.info.minValue = 0;
        n.info.maxValue = 1;
        // Names given by the view come after the built-in actions.
        n.info.actionNames = {"Reset"};
        cases.push_back({"slider", n, AtspiRole::slider, {AtspiState::enabled}, {AtspiState::checkable},
                         {"increment", "decrement", "Reset"}});
    }
    {
        AccessibilityNode n;
        // No role is set: the kind alone makes this an entry, editable and of a single line.
        n.info.kind = "TextField";
        n.info.value = "abc";
        n.isFocusable = n.isFocused = true;
        cases.push_back({"field", n, AtspiRole::entry, {AtspiState::editable, AtspiState::focused, AtspiState::singleLine}, {}, {}});
    }
    {
        AccessibilityNode n;
        n.info.kind = "Text";
        n.info.text = n.info.label = "Now Playing";
        n.info.traits = AccessibilityTrait::header;
        cases.push_back({"header text", n, AtspiRole::heading, {AtspiState::visible}, {AtspiState::focusable}, {}});
        // The same text node without the header trait is a plain label. Being selected brings
        // "selectable" with it.
        n.info.traits = AccessibilityTrait::staticText | AccessibilityTrait::selected;
        cases.push_back({"selected label", n, AtspiRole::label, {AtspiState::selected, AtspiState::selectable}, {}, {}});
    }
    {
        auto n = actions(true, false);
        n.info.traits = AccessibilityTrait::button;
        n.info.tooltip = "Settings";
        // A button that has a child node is still shown as a push button.
        n.children = {3};
        cases.push_back({"button with a tooltip", n, AtspiRole::pushButton, {AtspiState::hasTooltip}, {}, {"press"}});
        // The trait is cleared so that the role alone decides: still a push button, now with a
        // popup.
        n.info.traits = AccessibilityTrait::none;
        n.info.role = AccessibilityRole::menuButton;
        cases.push_back({"menu button", n, AtspiRole::pushButton, {AtspiState::hasPopup}, {}, {"press"}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // factsFor is given nothing but the node, so no bus, window or host is needed here.
        const AccessibleFacts f = platform::a11y::factsFor(c.node);
        EXPECT_EQ(f.role, c.role);
        for (auto s : c.has) EXPECT_TRUE(f.states.count(s)) << "state " << s;
        for (auto s : c.hasNot) EXPECT_FALSE(f.states.count(s)) << "state " << s;
        EXPECT_EQ(f.actions, c.actions);
    }
}

// The value is free text and the limits are optional, yet a tool must be handed finite numbers
// that fit together.
TEST(AccessibleFactsOf, ValuesFromTheViewAreReadSafely) {
    struct Case {
        const char* value;
        std::optional<double> min, max;
        double current, minimum, maximum;
        std::optional<double> step = std::nullopt;
        double increment = 0;  // what a tool reads as the minimum increment
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With no limits, "3" gets the range 0 to 3, wide enough to hold it. With a minimum of 5 and a
    // NaN maximum both ends become 5, while the current value stays 2 and is not pulled into the
    // range.
    const Case cases[] = {
        {"0.5", 0.0, 1.0, 0.5, 0, 1},
        {"70%", 0.0, 100.0, 70, 0, 100},   // a leading number counts
        {"loud", 0.0, 1.0, 0, 0, 1},       // none: 0, not NaN
        {"nan", 0.0, 1.0, 0, 0, 1},
        {"1e999", 0.0, 1.0, 0, 0, 1},      // infinite: 0
        {"3", std::nullopt, std::nullopt, 3, 0, 3},
        {"2", 5.0, nan, 2, 5, 5},          // a range that makes no sense collapses
        {"13", 0.0, 40.0, 13, 0, 40, 10.0, 10},
        {"13", 0.0, 40.0, 13, 0, 40, nan, 0},   // a step that is no number, or none forward: 0
        {"13", 0.0, 40.0, 13, 0, 40, -10.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        AccessibilityNode n;
        n.info.role = AccessibilityRole::slider;
        n.info.value = c.value;
        n.info.minValue = c.min;
        n.info.maxValue = c.max;
        n.info.step = c.step;
        const auto f = platform::a11y::factsFor(n);
        // True for "loud" as well: unreadable text gives the value 0, not a slider without a
        // value.
        ASSERT_TRUE(f.hasValue);
        EXPECT_DOUBLE_EQ(f.value, c.current);
        EXPECT_DOUBLE_EQ(f.minimum, c.minimum);
        EXPECT_DOUBLE_EQ(f.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(f.increment, c.increment);
    }
    // Text from outside that is not UTF-8 goes on the bus repaired.
    AccessibilityNode n;
    n.info.kind = "Text";
    // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that never
    // follows. It is replaced by U+FFFD, the bytes EF BF BD, in the name and in the text alike.
    n.info.text = n.info.label = "Caf\xe9";
    const auto f = platform::a11y::factsFor(n);
    EXPECT_EQ(f.name, "Caf\xef\xbf\xbd");
    EXPECT_EQ(f.text, "Caf\xef\xbf\xbd");
}

}  // namespace atspi_bridge_test

namespace atspi_bridge_test {

// --- The tree a tool walks, in process ----------------------------------------------------------

TEST(AccessibilityTreeOfAHost, PressRunsAButtonsClickAndARowOverItButNothingOfAPlainGroup) {
    // The click handlers refer to these counters, so they are declared before the host and outlive
    // it.
    int played = 0, rowed = 0, grouped = 0;
    ViewHost host(
        [&] {
            return VStack(8, {
                Button("Play", [&] { ++played; }),
                // A row that says it is the button, labelled over the real one.
                HStack({Text("Row title"), Button("inner", [&] { ++rowed; })})
                    .accessibility({.label = "Row", .traits = AccessibilityTrait::button, .children = AccessibilityChildren::ignore}),
                // A group holding a button is no button itself.
                HStack({Button("Grouped", [&] { ++grouped; })}).accessibility({.label = "Group", .role = AccessibilityRole::group}),
                Button("Off", [&] { ++played; }).disabled(true),
            });
        },
        Size{300, 200});
    // Hands back a copy of the first node with this label, so the caller keeps nothing that points
    // into the tree.
    auto nodeNamed = [&](const std::string& label) -> std::optional<AccessibilityNode> {
        for (const auto& n : host.accessibilityTree())
            if (n.info.label == label) return n;
        return std::nullopt;
    };
    struct Case {
        const char* label;
        bool canPress;
        int* counter;
    };
    // "Row" hides its inner button from the tree, yet a press on it must run that button's click.
    // "Off" can be pressed by its kind but is disabled, so its press must be refused.
    const Case cases[] = {{"Play", true, &played}, {"Row", true, &rowed}, {"Group", false, &grouped}, {"Off", true, &played}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto n = nodeNamed(c.label);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->canPress, c.canPress);
        // "Play" and "Off" share one counter, which is 1 by the time "Off" is tried; only the
        // difference from here counts.
        const int before = *c.counter;
        const bool enabled = n->info.isEnabled;
        // The return value tells whether anything ran, and the counter below must agree with it.
        EXPECT_EQ(host.performAccessibilityAction(n->id, AccessibilityAction::press, ""), c.canPress && enabled);
        EXPECT_EQ(*c.counter, before + (c.canPress && enabled ? 1 : 0));
    }
    // The button inside the group is pressed on its own.
    const auto inner = nodeNamed("Grouped");
    ASSERT_TRUE(inner);
    EXPECT_TRUE(host.performAccessibilityAction(inner->id, AccessibilityAction::press, ""));
    // Exactly 1: the refused press on the group itself added nothing.
    EXPECT_EQ(grouped, 1);
}

// A tool holds on to nodes by id, so an id has to survive a rebuild of the view.
TEST(AccessibilityTreeOfAHost, NodesKeepTheirIdsWhenTheViewChangesAndRepeatsGetTheirOwn) {
    auto model = std::make_shared<Model>();
    ViewHost host([model] { return PlayerPane(model); }, Size{300, 220});
    auto ids = [&] {
        std::map<std::string, std::uint64_t> out;
        // A repeated label keeps only its last id here, which is enough to compare two moments;
        // repeats are checked on the whole tree further down.
        for (const auto& n : host.accessibilityTree()) out[n.info.label] = n.id;
        return out;
    };
    const auto before = ids();
    ASSERT_TRUE(host.performAccessibilityAction("shuffle", AccessibilityAction::press));
    ASSERT_TRUE(host.performAccessibilityAction("volume", AccessibilityAction::increment));
    // Both presses changed values, so the view was built anew. Comparing the maps would also show
    // a label that came or went.
    EXPECT_EQ(ids(), before);
    std::set<std::uint64_t> unique;
    const auto tree = host.accessibilityTree();
    for (const auto& n : tree) unique.insert(n.id);
    // The set drops duplicates: equal sizes mean that no two nodes share an id.
    EXPECT_EQ(unique.size(), tree.size());
}

}  // namespace atspi_bridge_test
