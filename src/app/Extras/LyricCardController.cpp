/*
 * Runs the life of a lyric card, from the check that one can be made to its PNG on the clipboard,
 * in a file or in a drag. open() makes the model and then the window that shows it, and
 * windowWillClose() drops both. png() is the shared path for copying and exporting: it waits for
 * the cover, takes a snapshot of the content, draws it, encodes it on a worker and caches the
 * bytes in the model. A drag cannot wait, so prepareDrag() fills that cache early and dragItem()
 * reads it, or draws and encodes on the spot.
 */
#include "app/Extras/LyricCardController.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "app/Extras/LyricCardWindow.h"
#include "core/Extras/LyricCardSelection.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TestEvents.h"
#include "platform/graphics/TIFF.h"
#include "platform/portal/DesktopPortal.h"
#include "platform/runtime/CallbackAwaiter.h"
#include "platform/runtime/DispatchQueue.h"
#include "app/SettingsKit/SettingsChrome.h"
#include "platform/ui/DesktopColorScheme.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/Pasteboard.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace {
platform::Logger& cardLog() {
    static platform::Logger log("lyricCard");
    return log;
}

using Bytes = std::vector<std::uint8_t>;

// Atomic: a temporary file beside the target, then a rename; the old file stays on failure.
bool writeAtomically(const std::filesystem::path& file, const Bytes& bytes) {
    // "Song.png" is first written as ".Song.png.part" in the same folder, which keeps the rename
    // within one file system.
    const auto temporary = file.parent_path() / ("." + file.filename().string() + ".part");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closed before the check because buffered bytes may reach the disk only now, so an error
        // such as a full disk can first show here.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}

// Waits for a spawned task to end (however it ends).
platform::Task<bool> finished(platform::TaskHandle task) {
    // Used by png() to wait for the cover work; since a cancelled task also counts as finished,
    // replacing or clearing the cover does not leave the export hanging.
    auto state = task.state();
    co_return co_await platform::awaitCallback<bool>([state](platform::CallbackAwaiter<bool>::Deliver deliver) {
        state->onFinish([deliver] { deliver(true, nullptr); });
        return std::function<void()>([] {});
    });
}
}  // namespace

// --- Export ------------------------------------------------------------------------------------

std::optional<Bytes> LyricCardExport::encode(const Drawn& drawn, Type type) {
    if (!drawn.image) return std::nullopt;
    // Smooth gradients and text compress nearly as well at a low zlib level, in a fraction of the
    // time; a card with no transparency goes without its alpha channel.
    auto png = [](const platform::Image& image) {
        const auto px = image.bytes();
        bool opaque = true;
        // Alpha is the last of each pixel's four bytes. The scan stops at the first value other
        // than 255, so a single translucent pixel keeps the channel; a fully opaque 1080 x 1350
        // card costs 1,458,000 checks.
        for (std::size_t i = 3; opaque && i < px.size(); i += 4) opaque = px[i] == 255;
        return platform::encodePNG(image, {.compressionLevel = 2, .opaque = opaque});
    };
    auto bytes = type == Type::png ? png(*drawn.image) : platform::encodeTIFF(*drawn.image);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

bool LyricCardExport::copy(const Bytes& png, const std::optional<Bytes>& tiff, platform::Pasteboard& pasteboard) {
    // Both formats go into one item, so a program that pastes can pick either. A missing TIFF does
    // not stop the copy.
    std::vector<platform::PasteboardData> item{{"image/png", std::string(png.begin(), png.end())}};
    if (tiff) item.push_back({"image/tiff", std::string(tiff->begin(), tiff->end())});
    pasteboard.clearContents();
    return pasteboard.writeData(item);
}

// --- Controller --------------------------------------------------------------------------------

const std::shared_ptr<LyricCardController>& LyricCardController::shared() {
    static const std::shared_ptr<LyricCardController> controller = make({});
    return controller;
}

std::shared_ptr<LyricCardController> LyricCardController::make(Environment environment) {
    // The controller has to be owned by a shared_ptr: installContent() calls shared_from_this(),
    // and the save and drag callbacks hold it through weak_from_this().
    return std::make_shared<LyricCardController>(Private{}, std::move(environment));
}

platform::WindowServer& LyricCardController::server() const {
    return environment_.windowServer ? *environment_.windowServer : platform::WindowServer::shared();
}

std::shared_ptr<platform::Pasteboard> LyricCardController::pasteboard() const {
    return server().pasteboard(platform::PasteboardName::general);
}

std::optional<std::filesystem::path> LyricCardController::dragFolder() const {
    if (!environment_.temporaryFolder.empty()) return environment_.temporaryFolder / dragFolderName;
    const auto folder = platform::paths::userTemporaryDirectory();
    if (!folder) return std::nullopt;
    return *folder / dragFolderName;
}

bool LyricCardController::canOpen(const LyricCardSource& s) {
    // Guards every optional that open() dereferences afterwards. Lyrics with no line that can be
    // picked are refused too, since a card would have nothing to show.
    return s.featureActive && s.current && s.current->track && s.lyrics && !LyricCardSelection::pickable(*s.lyrics).empty();
}

bool LyricCardController::open(const LyricCardSource& s) {
    if (!canOpen(s)) return false;
    const Track& track = *s.current->track;
    const Lyrics& lyrics = *s.lyrics;
    std::vector<std::string> texts;
    for (const auto& line : lyrics.lines) texts.push_back(line.text);
    // The same track with the same line texts keeps its model, so opening again does not lose the
    // picked lines. The texts are compared as well because the lyrics of one track can be replaced
    // while its card is open.
    const bool same = model_ && model_->track.id == track.id && model_->lines.peek() == texts;
    if (!same) {
        // The stored offset shifts which line counts as current: a position of 61.0 s with a nudge
        // of -0.5 looks up the line at 60.5 s.
        const double time = s.current->positionAt(platform::Date::now()) + s.nudge;
        // The artwork may still belong to another track; a card without a cover is preferred to
        // one with the wrong cover.
        platform::ImageRef cover = s.artworkTrack == track.id ? s.artwork : nullptr;
        // Cancels the old model's cover work, which would otherwise go on for a card that is no
        // longer shown.
        if (model_) model_->setCover(nullptr);
        model_ = LyricCardModel::make(track, lyrics, time, cover, environment_.model);
        isPreparing_ = false;
        std::error_code ignored;
        // Drag files of the previous card go when a new one starts. A failure to remove them does
        // not stop the card from opening.
        if (const auto folder = dragFolder()) std::filesystem::remove_all(*folder, ignored);
        // The view in an existing window still holds the old model, so it has to be rebuilt. A new
        // window gets its content from makeWindow(), which needs model_ to be set by then.
        if (window_) installContent();
    }
    if (!environment_.makeWindows) return true;
    if (!window_) makeWindow();
    // Only a window that is not on show is centred; one the user has already moved stays where it
    // is.
    if (!window_->isVisible()) place();
    server().activate();
    window_->makeKeyAndOrderFront();
    if (platform::testEvents::enabled())
        platform::testEvents::emit("lyricCard.opened", {{"title", track.title},
                                                        {"current", model_->currentLine ? *model_->currentLine : -1},
                                                        {"picked", model_->selection.peek().lines}});
    return true;
}

void LyricCardController::makeWindow() {
    using namespace platform::StyleMask;
    window_ = server().makeWindow(platform::Rect(0, 0, windowWidth, windowHeight),
                                  {titled | closable | miniaturizable | fullSizeContentView, false, windowTitle});
    window_->setMinSize({windowWidth, windowHeight});
    window_->setAcceptsFirstMouse(true);
    window_->setMovable(false);  // the chrome moves it
    // The chrome must exist before installContent(), which hands it to the view. It gets a weak
    // pointer, so it does not keep the window alive.
    chrome_ = SettingsWindowChrome::make(std::weak_ptr<platform::Window>(window_));
    chrome_->moveArea = {1e6, 1e6};  // the whole background; the controls stand in front of it
    installContent();
}

void LyricCardController::installContent() {
    // Reached both for a new window and for a new model in an old one, so both have to be present.
    if (!window_ || !model_) return;
    auto host = std::make_shared<platform::ui::ViewHost>(LyricCardWindowView::make(model_, shared_from_this(), chrome_),
                                                         platform::Size{windowWidth, windowHeight});
    schemeToken_ = platform::ui::followDesktopColorScheme(host);
    window_->setContentHost(host);
}

void LyricCardController::place() {
    auto& s = server();
    std::optional<platform::Screen> screen = s.mainScreen();
    // Falls back to the first screen when there is no main one; with no screen at all the frame is
    // left alone.
    if (!screen && !s.screens().empty()) screen = s.screens().front();
    if (!screen) return;
    const auto& visible = screen->visibleFrame;
    const auto size = window_->frame().size;
    // Centres on the visible frame: one of 1920 x 1040 at the origin puts a 940 x 660 window at
    // 960 - 470 = 490 and 520 - 330 = 190.
    window_->setFrame(platform::Rect(visible.midX() - size.width / 2, visible.midY() - size.height / 2, size.width, size.height), false);
}

// Renders in a host of its own, apart from the window's, so the result follows the content passed
// in and not the size or state of the window.
std::optional<LyricCardExport::Drawn> LyricCardController::draw(const LyricCardContent& content) const {
    platform::ui::ViewHost host(LyricCardView{content}.body(), platform::Size{LyricCard::width, LyricCard::height}, 1);
    auto image = host.render();
    if (!image) return std::nullopt;
    return LyricCardExport::Drawn{image};
}

platform::Task<std::optional<Bytes>> LyricCardController::png() {
    // The local pointer keeps this card alive across the waits below and ties the whole export to
    // it, even if open() or a close changes model_ meanwhile.
    auto model = model_;
    if (!model) co_return std::nullopt;
    // Without this wait, an export right after opening would draw the card before its cover had
    // arrived.
    if (model->isPreparingArt()) co_await finished(model->artTask());
    // One snapshot serves the cache check, the drawing and the cache entry, so the stored bytes
    // match the content stored beside them.
    const auto content = model->content();
    if (model->pngCache && model->pngCache->content == content) co_return model->pngCache->data;
    auto drawn = draw(content);
    if (!drawn) co_return std::nullopt;
    auto encode = [drawn = *drawn] { return LyricCardExport::encode(drawn, LyricCardExport::Type::png); };
    auto bytes = co_await platform::onQueue(platform::WorkerPool::shared(), std::move(encode));
    if (!bytes) co_return std::nullopt;
    // The card may have changed while it was encoded: the caller still gets what it asked for.
    if (model->content() == content) model->pngCache = LyricCardModel::EncodedCard{content, *bytes};
    co_return bytes;
}

platform::Task<bool> LyricCardController::copy(std::shared_ptr<platform::Pasteboard> pasteboard) {
    auto png = co_await this->png();
    // Returns before the pasteboard is cleared, so a card that could not be made leaves the user's
    // clipboard as it was.
    if (!png || !pasteboard) co_return false;
    // The TIFF is made from the PNG bytes and not drawn again, so both formats show the same card
    // even if the selection changes meanwhile. The worker gets its own copy of the bytes because
    // the PNG is still needed afterwards.
    auto convert = [png = *png]() -> std::optional<Bytes> {
        auto image = platform::decodeImage(png).image;
        if (!image) return std::nullopt;
        return LyricCardExport::encode({image}, LyricCardExport::Type::tiff);
    };
    auto tiff = co_await platform::onQueue(platform::WorkerPool::shared(), std::move(convert));
    co_return LyricCardExport::copy(*png, tiff, *pasteboard);
}

platform::Task<bool> LyricCardController::exportTo(std::filesystem::path file) {
    auto png = co_await this->png();
    if (!png) co_return false;
    // The path and bytes are captured by value, so the worker does not depend on the model or on
    // this coroutine's variables.
    auto write = [file, png = *png] { return writeAtomically(file, png); };
    co_return co_await platform::onQueue(platform::WorkerPool::shared(), std::move(write));
}

void LyricCardController::save() {
    if (!window_ || !model_) return;
    platform::portal::SaveFileOptions options;
    options.title = "Save Lyric Card";
    options.filters = {{"PNG image", {"*.png"}, {"image/png"}}};
    options.currentName = LyricCard::fileName(model_->track.title, model_->track.artist);
    std::weak_ptr<LyricCardController> weak = weak_from_this();
    // The chooser can stay open for long, so its callback holds the controller weakly and does
    // nothing once it is gone.
    auto done = [weak](const platform::portal::FileChoice& choice) {
        auto self = weak.lock();
        if (!self) return;
        if (choice.status == platform::portal::PortalStatus::unavailable) {
            cardLog().notice("no file chooser on this desktop: the card was not saved");
            return;
        }
        // A cancelled dialog ends here quietly; only a missing chooser is logged above.
        if (choice.status != platform::portal::PortalStatus::done || choice.files.empty()) return;
        platform::spawn(weak, [weak, file = choice.files.front()]() -> platform::Task<> {
            // The card is exported as it stands once a file is chosen, not as it was when the
            // dialog opened. If the window has closed by then, png() finds no model and ok is
            // false.
            const bool ok = co_await platform::lockOrEnd(weak)->exportTo(file);
            if (!ok) cardLog().error("the card could not be written to the chosen file");
            platform::testEvents::emit("lyricCard.saved", {{"ok", ok}});
        });
    };
    if (environment_.chooseSaveFile) {
        environment_.chooseSaveFile(options, window_.get(), std::move(done));
        return;
    }
    // Made on the first save and kept for the rest of the run, so it outlives this call while the
    // user is still choosing.
    static const auto portal = platform::portal::DesktopPortal::make();
    options.parentWindow = server().portalParent(*window_);
    portal->saveFile(options, std::move(done));
}

void LyricCardController::prepareDrag() {
    // One preparation at a time: repeated calls while it runs start no further encoding.
    if (!model_ || isPreparing_) return;
    if (model_->pngCache && model_->pngCache->content == model_->content()) return;
    isPreparing_ = true;
    std::weak_ptr<LyricCardController> weak = weak_from_this();
    auto model = model_;
    platform::spawn(weak, [weak, model]() -> platform::Task<> {
        auto self = platform::lockOrEnd(weak);
        co_await self->png();
        // If open() has put in another model, isPreparing_ now speaks for that one, and this older
        // task must not clear it.
        if (self->model_ == model) self->isPreparing_ = false;
    });
}

// Has to return its item at once, so it does not wait for cover work as png() does: the card is
// drawn with whatever the model holds now. On a cache miss, drawing and encoding block the calling
// thread.
platform::ui::DragItem LyricCardController::dragItem() {
    if (!model_) return {};
    const auto content = model_->content();
    Bytes bytes;
    if (model_->pngCache && model_->pngCache->content == content) {
        bytes = model_->pngCache->data;
    } else {
        auto drawn = draw(content);
        if (!drawn) return {};
        auto encoded = LyricCardExport::encode(*drawn, LyricCardExport::Type::png);
        if (!encoded) return {};
        bytes = std::move(*encoded);
        // Cached so that a second drag, a copy or a save of the unchanged card need not encode
        // again.
        model_->pngCache = LyricCardModel::EncodedCard{content, bytes};
    }
    const auto folder = dragFolder();
    if (!folder) return {};
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    const auto file = *folder / LyricCard::fileName(model_->track.title, model_->track.artist);
    if (!writeAtomically(file, bytes)) return {};
    platform::ui::DragItem item;
    item.filePaths = {file.string()};
    return item;
}

void LyricCardController::closeWindow() {
    // windowWillClose() resets window_, so a local pointer is needed to close the window
    // afterwards.
    auto window = window_;
    windowWillClose();
    if (window) window->close();
}

void LyricCardController::windowWillClose() {
    // A second call finds no model, so the closed event is sent once per card.
    if (model_) platform::testEvents::emit("lyricCard.closed");
    // Stops the cover work and frees the art even if a running export still holds the model.
    if (model_) model_->setCover(nullptr);
    model_.reset();
    isPreparing_ = false;
    window_.reset();
}

}  // namespace tolvin
