// The island's state machine, driven through the controller's operations and the headless
// window server's pointer, on the virtual clock.
#include <gtest/gtest.h>

#include "IslandFixture.h"
#include "app/Desktop/CoverDragOut.h"

namespace islandcontroller_test {

using namespace tolvin;
using tolvin::testing::IslandFixture;
using Kind = IslandMode::Kind;

namespace {

class Island : public IslandFixture {
protected:
    void SetUp() override {
        IslandFixture::SetUp();
        island->start();
        vt.runPending();
    }
};

TEST_F(Island, PanelHangsAtTheTopCentreOfItsScreenAndFollowsScreenChanges) {
    const auto& panel = island->panel();
    ASSERT_TRUE(panel);
    const auto& w = *panel->window();
    const Size canvas = IslandLayout::canvasSize(island->notch());
    EXPECT_EQ(w.frame(), Rect(720 - canvas.width / 2, 900 - canvas.height, canvas.width, canvas.height));
    EXPECT_FALSE(island->notch().isPhysical);  // Linux screens have no notch
    EXPECT_EQ(w.level(), 27);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.ignoresMouseEvents());
    EXPECT_TRUE(w.isNonactivating());
    EXPECT_TRUE(w.acceptsFirstMouse());
    EXPECT_FALSE(w.isOpaque());
    EXPECT_FALSE(w.hasShadow());
    EXPECT_FALSE(w.canBecomeMain());
    EXPECT_FALSE(w.canBecomeKey());
    panel->setAcceptsKeyboard(true);  // the note field asks for the keyboard
    EXPECT_TRUE(w.canBecomeKey());
    panel->setAcceptsKeyboard(false);
    EXPECT_FALSE(w.canBecomeKey());

    server->replaceScreens({platform::HeadlessWindowServer::makeScreen({0, 0, 1920, 1080}, 2, "Wide")});
    vt.runPending();
    EXPECT_EQ(w.frame().midX(), 960);
    EXPECT_EQ(w.frame().maxY(), 1080);
    EXPECT_EQ(island->screenFrame(), Rect(0, 0, 1920, 1080));
    EXPECT_EQ(w.frame().size, canvas);  // one canvas, whatever the mode

    server->replaceScreens({});
    vt.runPending();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(island->panel(), panel);  // ordered out, never closed
}

TEST_F(Island, HoverOpensAfterTheDelayButACrossingDoesNot) {
    preferences->setHoverDelay(0.12);
    moveTo(onIsland());
    EXPECT_TRUE(island->hasPendingOpen());
    EXPECT_FALSE(island->panel()->ignoresMouseEvents());  // over the island it takes clicks
    vt.advance(0.1);
    moveTo(away());
    EXPECT_FALSE(island->hasPendingOpen());
    EXPECT_TRUE(island->panel()->ignoresMouseEvents());
    vt.advance(1);
    EXPECT_FALSE(island->isOpen());

    moveTo(onIsland());
    vt.advance(0.11);
    EXPECT_FALSE(island->isOpen());
    vt.advance(0.01);
    EXPECT_TRUE(island->isOpen());
    EXPECT_EQ(island->modeKind(), Kind::open);
    EXPECT_TRUE(service->isInteractive());
    EXPECT_FALSE(island->panel()->ignoresMouseEvents());
}

TEST_F(Island, CloseIsReArmedAndLeavesThePanelClickThrough) {
    island->open();
    moveTo(onIsland());
    moveTo(away());
    EXPECT_TRUE(island->hasPendingClose());
    vt.advance(0.2);
    moveTo(onIsland());  // back within 0.28 s
    EXPECT_FALSE(island->hasPendingClose());
    vt.advance(1);
    EXPECT_TRUE(island->isOpen());

    moveTo(away());
    vt.advance(0.27);
    EXPECT_TRUE(island->isOpen());
    vt.advance(0.01);
    EXPECT_FALSE(island->isOpen());
    EXPECT_FALSE(service->isInteractive());
    EXPECT_TRUE(island->panel()->ignoresMouseEvents());
}

// Opened from a menu elsewhere (the status menu): the release of the click that chose the entry,
// and any report of the pointer where it already was, are no leaving; the first real movement
// away closes it as usual.
TEST_F(Island, AnIslandOpenedFromElsewhereWaitsForThePointerToMove) {
    moveTo(away());
    server->pressButton(platform::MouseButtons::left);  // on the menu's entry
    vt.runPending();
    island->open(IslandPage::nowPlaying);
    server->releaseButton(platform::MouseButtons::left);
    moveTo(away());
    vt.advance(1);
    EXPECT_TRUE(island->isOpen());
    EXPECT_FALSE(island->hasPendingClose());

    moveTo({away().x + 30, away().y});
    EXPECT_TRUE(island->hasPendingClose());
    vt.advance(0.28);
    EXPECT_FALSE(island->isOpen());

    // Opened again where the pointer rests, then in and out: it closes on leaving, even back at
    // the very point where it opened.
    island->open();
    moveTo(onIsland());
    moveTo({away().x + 30, away().y});
    EXPECT_TRUE(island->hasPendingClose());
    vt.advance(0.28);
    EXPECT_FALSE(island->isOpen());
}

TEST_F(Island, ClicksOpenAtOnceAndCloseFromOutside) {
    server->click(onIsland(), platform::MouseButtons::right);
    vt.runPending();
    EXPECT_TRUE(island->pressBeganOnIsland());
    EXPECT_FALSE(island->isOpen());  // the press is recorded, nothing more

    server->click(onIsland());
    vt.runPending();
    EXPECT_TRUE(island->isOpen());

    server->click(away());
    vt.runPending();
    EXPECT_FALSE(island->isOpen());
}

TEST_F(Island, APressThatBeganOnTheIslandKeepsItOpenUntilTheButtonIsUp) {
    island->open();
    moveTo(onIsland());
    server->pressButton(platform::MouseButtons::left);
    moveTo(away());  // dragged out, a shelf file in hand
    vt.advance(1);
    EXPECT_TRUE(island->isOpen());
    EXPECT_FALSE(island->isReceivingDrag());
    server->releaseButton(platform::MouseButtons::left);
    vt.runPending();
    EXPECT_TRUE(island->hasPendingClose());
    vt.advance(0.28);
    EXPECT_FALSE(island->isOpen());
}

TEST_F(Island, ACoverOnItsWayOutKeepsTheIslandOpen) {
    island->open();
    moveTo(onIsland());
    CoverDragOut::shared().isDragging.set(true);
    moveTo(away());
    vt.advance(2);
    EXPECT_TRUE(island->isOpen());
    CoverDragOut::shared().isDragging.set(false);
    vt.advance(0.28);
    EXPECT_FALSE(island->isOpen());
    // The drag-out refuses drops over the island's hot rectangle.
    EXPECT_EQ(CoverDragOut::shared().islandFrame(), island->hotRect());
}

TEST_F(Island, HUDIsReplacedAndTimesOutAndIsDroppedWhileOpen) {
    island->showHUD(HUDEvent(HUDKind::volume, 0.4, false));
    EXPECT_EQ(island->modeKind(), Kind::hud);
    vt.advance(1);
    island->showHUD(HUDEvent(HUDKind::volume, 0.5, false));
    vt.advance(1.4);
    ASSERT_TRUE(island->hud());
    EXPECT_EQ(island->hud()->level, 0.5);
    vt.advance(0.1);
    EXPECT_FALSE(island->hud());

    island->open();
    island->showHUD(HUDEvent(HUDKind::brightness, 0.3, false));
    EXPECT_FALSE(island->hud());
    island->close();
    island->showHUD(HUDEvent(HUDKind::brightness, 0.3, false));
    EXPECT_TRUE(island->hud());
    island->open();  // opening clears it
    EXPECT_FALSE(island->hud());
}

TEST_F(Island, TrackPeekWhileClosedExpiresAndTheNextWaitingPeekFollows) {
    service->onTrackChange(song("First"));
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->title, "First");
    EXPECT_EQ(island->peek()->subtitle, "Band");
    EXPECT_EQ(island->peek()->symbol, "music.note");
    EXPECT_EQ(island->modeKind(), Kind::peek);

    shelf->onAdd({platform::URL::fileURL("/tmp/a.txt"), platform::URL::fileURL("/tmp/b.txt"),
                  platform::URL::fileURL("/tmp/c.txt")});  // lower priority: waits
    EXPECT_EQ(island->peek()->title, "First");
    vt.advance(2.6);
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->title, "3 files");
    EXPECT_EQ(island->peek()->subtitle, "Added to shelf");
    vt.advance(1.8);
    EXPECT_FALSE(island->peek());
    EXPECT_EQ(island->modeKind(), Kind::closed);

    shelf->onAdd({platform::URL::fileURL("/tmp/report.pdf")});
    EXPECT_EQ(island->peek()->title, "report.pdf");
    island->open();  // opening clears the peeks
    EXPECT_FALSE(island->peek());
    EXPECT_TRUE(island->peekQueue().pending().empty());
}

// A player that names the new file first and gives its tags a moment later, under one song: the
// song's peek takes the tags, keeps its time, and raises no second peek; another song's later
// tags leave it alone.
TEST_F(Island, ASongsPeekTakesItsLateTitleAndArtist) {
    using tolvin::testing::kMusic;
    auto first = playing("/0|file:///m/song1.flac");
    first.title = "First Song";
    first.artist = "Band";
    run(kMusic, first);
    service->start();
    settle();
    ASSERT_TRUE(service->current() && service->current()->track);
    EXPECT_FALSE(island->peek());  // the first reading raises none

    auto readAs = [&](const std::string& id, const std::string& title, const std::string& artist) {
        update(kMusic, [&](platform::FakeScriptEngine::Player& p) {
            p.trackID = id;
            p.title = title;
            p.artist = artist;
        });
        service->refresh();
        settle();
    };
    readAs("/0|file:///m/song2.flac", "song2.flac", "");
    ASSERT_TRUE(island->peek());
    const auto peekID = island->peek()->id;
    EXPECT_EQ(island->peek()->title, "song2.flac");
    EXPECT_EQ(island->peek()->subtitle, "");
    const auto until = island->peekQueue().currentUntil();
    const auto nextID = island->nextPeekID();

    vt.advance(1);
    readAs("/0|file:///m/song2.flac", "Second Song", "Band");
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->id, peekID);
    EXPECT_EQ(island->peek()->title, "Second Song");
    EXPECT_EQ(island->peek()->subtitle, "Band");
    EXPECT_EQ(island->peekQueue().currentUntil(), until);
    EXPECT_EQ(island->nextPeekID(), nextID);

    // The peek still ends when it was due.
    vt.advance(until - IslandController::peekClock() - 0.01);
    EXPECT_TRUE(island->peek());
    vt.advance(0.02);
    EXPECT_FALSE(island->peek());

    // Tags for a song whose peek has gone, or for another song, raise nothing.
    readAs("/0|file:///m/song2.flac", "Second Song", "Band feat. Guest");
    EXPECT_FALSE(island->peek());
    readAs("/0|file:///m/song3.flac", "song3.flac", "");
    ASSERT_TRUE(island->peek());
    shelf->onAdd({platform::URL::fileURL("/tmp/a.txt")});  // waits behind the song
    readAs("/0|file:///m/song3.flac", "Third Song", "Band");
    EXPECT_EQ(island->peek()->title, "Third Song");
}

TEST_F(Island, APeekEndsWhenDueAfterTheMachineSlept) {
    service->onTrackChange(song("Before sleep"));
    ASSERT_TRUE(island->peek());
    vt.advance(1);
    vt.sleepSystem(60);
    EXPECT_FALSE(island->peek());
}

TEST_F(Island, NoPeekIsRaisedWhenPeeksAreOffOrTheSongIsPaused) {
    struct Case {
        const char* name;
        bool feature, preference, playing;
    };
    for (const Case& c : {Case{"feature off", false, true, true}, Case{"preference off", true, false, true},
                          Case{"paused", true, true, false}}) {
        SCOPED_TRACE(c.name);
        // One stored key holds both; the preferences keep what they last set.
        preferences->setShowPeeks(c.preference);
        features->setEnabled(FeatureCatalog::peeks, c.feature);
        const auto id = island->nextPeekID();
        EXPECT_EQ(features->isActive(FeatureCatalog::peeks), c.feature);
        EXPECT_EQ(preferences->showPeeks(), c.preference);
        service->onTrackChange(song("Song", c.playing));
        if (c.playing) shelf->onAdd({platform::URL::fileURL("/tmp/a.txt")});
        EXPECT_FALSE(island->peek());
        EXPECT_EQ(island->nextPeekID(), id);
    }
    preferences->setShowPeeks(true);
    features->setEnabled(FeatureCatalog::outputSwitcher, false);
    audio->onDefaultChange(OutputDevice{7, "usb", "Desk Speakers", OutputTransport::usb});
    EXPECT_FALSE(island->peek());
    features->setEnabled(FeatureCatalog::outputSwitcher, true);
    audio->onDefaultChange(OutputDevice{7, "usb", "Desk Speakers", OutputTransport::usb});
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->subtitle, "Sound output");
    EXPECT_EQ(island->peek()->symbol, "hifispeaker");
}

TEST_F(Island, PagesChangeWhileClosedAndOpenOnTheResolvedPage) {
    island->select(IslandPage::lyrics);
    EXPECT_EQ(island->page(), IslandPage::lyrics);
    EXPECT_FALSE(island->isOpen());
    EXPECT_EQ(island->pageDirection(), PageDirection::forward);
    island->select(IslandPage::nowPlaying);
    EXPECT_EQ(island->pageDirection(), PageDirection::backward);

    // Nothing current and files on the shelf: the shelf is the default page.
    const auto file = dir.write("note.txt", "x");
    shelf->add({platform::URL::fileURL(file.string())});
    island->open();
    EXPECT_EQ(island->page(), IslandPage::shelf);

    // Asking an open island for a page switches it without a direction or hiding the list.
    island->setShowDevices(true);
    island->open(IslandPage::lyrics);
    EXPECT_EQ(island->page(), IslandPage::lyrics);
    EXPECT_EQ(island->pageDirection(), PageDirection::backward);
    EXPECT_TRUE(island->showDevices());
    island->select(IslandPage::nowPlaying);
    EXPECT_FALSE(island->showDevices());

    // A page that is not offered resolves to one that is.
    island->open(IslandPage::calendar);
    EXPECT_NE(island->page(), IslandPage::calendar);

    // Without paging the catalogue's order holds: lyrics hidden, the shelf shown.
    features->setEnabled(FeatureCatalog::islandPages, false);
    EXPECT_EQ(island->visiblePages(), (std::vector<IslandPage>{IslandPage::nowPlaying, IslandPage::shelf}));
    EXPECT_TRUE(island->shelfIsShown());
}

TEST_F(Island, BigIslandOpensOnThePageLeftLastTime) {
    island->select(IslandPage::lyrics);
    island->openBig();
    EXPECT_TRUE(island->isBig());
    EXPECT_EQ(island->page(), IslandPage::lyrics);
    EXPECT_EQ(island->modeKind(), Kind::big);
    const Rect bigHot = island->hotRect();
    island->close();
    EXPECT_FALSE(island->isBig());
    EXPECT_LT(island->hotRect().width(), bigHot.width());

    // Without the feature it is a plain open.
    features->setEnabled(FeatureCatalog::bigIsland, false);
    island->openBig(IslandPage::nowPlaying);
    EXPECT_TRUE(island->isOpen());
    EXPECT_FALSE(island->isBig());
    features->setEnabled(FeatureCatalog::bigIsland, true);

    // A cover click while compact opens big on the player; while big it toggles lyrics.
    island->coverClicked();
    EXPECT_TRUE(island->isBig());
    EXPECT_EQ(island->page(), IslandPage::nowPlaying);
    island->coverClicked();
    EXPECT_EQ(island->page(), IslandPage::lyrics);
    island->coverClicked();
    EXPECT_EQ(island->page(), IslandPage::nowPlaying);

    // The hover opens big when the big size is chosen.
    island->close();
    features->setEnabled(FeatureCatalog::islandSize, true);
    preferences->setIslandSize(IslandSize::big);
    island->pointerOpen();
    EXPECT_TRUE(island->isBig());
}

TEST_F(Island, AFileDragTowardTheNotchOpensTheShelf) {
    const Rect activation = island->dragActivationRect();
    const double notchRight = 720 + island->notch().size.width / 2;
    struct Case {
        const char* name;
        bool files;
        bool shelfHidden;
        Point at;
        bool opens;
    };
    const double y = 900 - island->notch().size.height - 39;
    for (const Case& c : {Case{"a file beside the notch", true, false, {notchRight + 90, y}, true},
                          Case{"too far beside it", true, false, {notchRight + 110, y}, false},
                          Case{"text, not a file", false, false, {720, 890}, false},
                          Case{"the shelf page is hidden", true, true, {720, 890}, false}}) {
        SCOPED_TRACE(c.name);
        PageOrder order = preferences->pageOrder();
        order.setHidden(IslandPage::shelf, c.shelfHidden);
        preferences->setPageOrder(order);
        moveTo(away());
        server->pressButton(platform::MouseButtons::left);  // in a file manager
        auto drag = server->pasteboard(platform::PasteboardName::drag);
        drag->clearContents();
        if (c.files) drag->writeFilePaths({"/tmp/photo.png"});
        else drag->writeString("some words");
        moveTo({(away().x + c.at.x) / 2, (away().y + c.at.y) / 2});
        moveTo(c.at);
        if (c.files && !c.shelfHidden) {
            EXPECT_EQ(activation.contains(c.at), c.opens);
        }
        EXPECT_EQ(island->isOpen(), c.opens);
        EXPECT_EQ(island->isReceivingDrag(), c.opens);
        if (c.opens) {
            EXPECT_EQ(island->page(), IslandPage::shelf);
            EXPECT_FALSE(island->panel()->ignoresMouseEvents());  // the drag source can retarget it
            moveTo(away());  // leaves both rectangles
            EXPECT_FALSE(island->isReceivingDrag());
            vt.advance(0.28);
            EXPECT_FALSE(island->isOpen());
        }
        server->releaseButton(platform::MouseButtons::left);
        vt.runPending();
        island->close();
    }
}

TEST_F(Island, SwipesAndWheelNotchesPageTheOpenIsland) {
    island->open(IslandPage::nowPlaying);
    moveTo(onIsland());
    const auto pages = island->visiblePages();
    ASSERT_GE(pages.size(), 3u);
    using P = platform::EventPhase;
    // Fingers moving left page forward, with natural scrolling on or off.
    for (bool natural : {false, true}) {
        SCOPED_TRACE(natural ? "natural" : "classic");
        island->select(pages[0]);
        const double d = natural ? -20 : 20;
        server->scroll(d, 0, P::began, P::none, true, natural);
        server->scroll(d, 0, P::changed, P::none, true, natural);
        server->scroll(d, 0, P::changed, P::none, true, natural);  // one page per gesture
        server->scroll(0, 0, P::ended, P::none, true, natural);
        vt.runPending();
        EXPECT_EQ(island->page(), pages[1]);
        EXPECT_EQ(island->pageDirection(), PageDirection::forward);
    }
    // A may-begin event, the output list, or a pointer off the island: nothing.
    server->scroll(40, 0, P::mayBegin, P::none, true, false);
    island->setShowDevices(true);
    server->scroll(40, 0, P::began, P::none, true, false);
    server->scroll(0, 0, P::ended, P::none, true, false);
    island->setShowDevices(false);
    EXPECT_EQ(island->page(), pages[1]);

    // Wheel notches: one page each, none within the cooldown.
    island->feedPager({1, 0, SwipePager::Phase::none, false, 100});
    EXPECT_EQ(island->page(), pages[0]);
    island->feedPager({-1, 0, SwipePager::Phase::none, false, 100.2});
    EXPECT_EQ(island->page(), pages[0]);
    island->feedPager({-1, 0, SwipePager::Phase::none, false, 100.4});
    EXPECT_EQ(island->page(), pages[1]);

    // Closed, or with paging off, the pager is not fed.
    features->setEnabled(FeatureCatalog::islandPages, false);
    island->feedPager({-1, 0, SwipePager::Phase::none, false, 200});
    EXPECT_EQ(island->page(), pages[1]);
}

TEST_F(Island, ChoosingAnOutputSwitchesTheDefaultUnlessItIsCurrentAndHidesTheList) {
    platform::AudioSnapshot s;
    s.connected = true;
    s.sinks = {{1, "speakers", "Speakers", {{"device.form_factor", "internal"}}, 0.5, false},
               {2, "usb", "Desk", {{"device.bus", "usb"}}, 0.5, false}};
    s.defaultSinkName = "speakers";
    outputs->set(s);
    audio->start();
    island->open();
    island->setShowDevices(true);
    const auto& list = audio->outputs.peek();
    ASSERT_EQ(list.size(), 2u);
    const auto current = *audio->currentID.peek();
    for (const auto& device : list) {
        island->setShowDevices(true);
        island->selectOutput(device);
        EXPECT_FALSE(island->showDevices());
        if (device.id == current) {
            EXPECT_TRUE(outputs->defaultWrites.empty());
        }
    }
    EXPECT_EQ(outputs->defaultWrites, (std::vector<std::string>{"usb"}));
}

// The island starts the outputs before the sound server first answers. Neither that answer nor
// the server's return after a restart is a switch of output: only a real switch raises the peek.
TEST_F(Island, TheOutputPeekIsRaisedForASwitchNotAtLaunchOrAfterTheSoundServerRestarts) {
    ASSERT_TRUE(audio->isRunning());
    ASSERT_FALSE(outputs->snapshot().connected);
    const auto reading = [](std::uint32_t firstIndex, const std::string& def) {
        platform::AudioSnapshot s;
        s.connected = true;
        s.sinks = {{firstIndex, "speakers", "Speakers", {{"device.form_factor", "internal"}}, 0.5, false},
                   {firstIndex + 1, "usb", "Desk", {{"device.bus", "usb"}}, 0.5, false}};
        s.defaultSinkName = def;
        return s;
    };
    const auto id = island->nextPeekID();
    outputs->set(reading(1, "speakers"));
    vt.runPending();
    EXPECT_FALSE(island->peek());
    outputs->set(platform::AudioSnapshot{});
    outputs->set(reading(5, "speakers"));
    vt.runPending();
    EXPECT_FALSE(island->peek());
    EXPECT_EQ(island->nextPeekID(), id);

    outputs->set(reading(5, "usb"));
    vt.runPending();
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->title, "Desk");
    EXPECT_EQ(island->peek()->subtitle, "Sound output");
}

TEST_F(Island, AMovingPointerWritesTheClickThroughFlagOnlyWhenItChanges) {
    const int before = island->panel()->mouseSettingWrites();
    for (int i = 0; i < 20; ++i) moveTo({100.0 + i, 300});
    EXPECT_EQ(island->panel()->mouseSettingWrites(), before);
    moveTo(onIsland());
    moveTo({721, 895});
    EXPECT_EQ(island->panel()->mouseSettingWrites(), before + 1);
}

TEST_F(Island, TasksEndQuietlyOnceTheControllerIsGone) {
    moveTo(onIsland());
    island->showHUD(HUDEvent(HUDKind::volume, 0.4, false));
    service->onTrackChange(song("Song"));
    island.reset();
    vt.advance(5);
    moveTo(away());  // the monitors went with it
    SUCCEED();
}

}  // namespace

// The shadows blurred for the open pages and the sizes its host kept stay while the island is open
// and for a while after it closed (a quick reopening finds them), and go once it has stayed closed.
TEST_F(Island, WhatTheOpenPagesKeptGoesOnceTheIslandHasStayedClosed) {
    auto blurSome = [] {
        platform::ui::ViewHost host(platform::ui::ColorView(platform::Color(0.8, 0.2, 0.2)).frame(30, 30).shadow(platform::Color(0, 0, 0, 0.5), 6, 0, 3).padding(12),
                                    {60, 60}, 2);
        (void)host.render();
        ASSERT_GT(platform::ui::ViewHost::sharedShadowCount(), 0u);
    };
    const double wait = IslandController::releaseDelay;
    struct Step {
        const char* name;
        std::function<void()> act;
        double advance;
        bool kept;
    } steps[] = {
        {"open: kept however long", [&] { island->open(); }, 2 * wait, true},
        {"closed, not yet the delay", [&] { island->close(); }, wait - 1, true},
        {"reopened before the delay: the release is called off", [&] { island->open(); }, 2 * wait, true},
        {"closed again", [&] { island->close(); }, wait - 1, true},
        {"closed the whole delay", [] {}, 1.5, false},
        {"closed on: nothing blurred again", [] {}, wait, false},
    };
    blurSome();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        vt.advance(step.advance);
        // The open island's pages blur their own; seeded too, the rule does not hang on them.
        const auto& host = island->panel()->window()->contentHost();
        ASSERT_TRUE(host);
        if (step.kept) {
            EXPECT_GT(platform::ui::ViewHost::sharedShadowCount(), 0u);
            EXPECT_GT(host->measureCache().size(), 0u);
        } else {
            EXPECT_EQ(platform::ui::ViewHost::sharedShadowCount(), 0u);
            EXPECT_EQ(host->measureCache().size(), 0u);
        }
    }
}

}  // namespace islandcontroller_test
