#pragma once
// The way into lyric cards: whether a card can be made for what plays now, the card's model and
// window, and the card as PNG bytes for the clipboard, a file the user chooses and drags out of
// the window. One controller for the application (`shared`), made on first use. Main thread;
// encoding, the TIFF and file writes run on the worker pool and come back before they touch state.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Extras/LyricCardModel.h"
#include "core/Lyrics/Lyrics.h"
#include "core/Media/PlaybackModel.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Input.h"

namespace platform {
class Pasteboard;
class UserDefaults;
class Window;
class WindowServer;
namespace portal {
struct SaveFileOptions;
struct FileChoice;
}  // namespace portal
}  // namespace platform

namespace tolvin {

class SettingsWindowChrome;

namespace LyricCardExport {
struct Drawn {
    platform::ImageRef image;  // 1080 x 1350, opaque
};
enum class Type { png, tiff };
// The image encoded; none when the encoder fails.
std::optional<std::vector<std::uint8_t>> encode(const Drawn& drawn, Type type);
// One item: the PNG as encoded and, when there is one, the TIFF; the pasteboard's contents are
// cleared first. Whether the pasteboard took it.
bool copy(const std::vector<std::uint8_t>& png, const std::optional<std::vector<std::uint8_t>>& tiff,
          platform::Pasteboard& pasteboard);
}  // namespace LyricCardExport

// What the controller reads of the island when a card is asked for (the island's
// `lyricCardSource`).
struct LyricCardSource {
    bool featureActive = false;
    std::optional<PlaybackSnapshot> current;
    std::optional<Lyrics> lyrics;
    platform::ImageRef artwork;
    std::optional<std::string> artworkTrack;
    double nudge = 0;  // the stored lyrics offset of the playing track
};

class LyricCardController : public std::enable_shared_from_this<LyricCardController> {
public:
    static constexpr const char* dragFolderName = "Vantor Lyric Cards";
    static constexpr const char* windowTitle = "Lyric Card";
    static constexpr double windowWidth = 940, windowHeight = 660;

    struct Environment {
        std::shared_ptr<platform::WindowServer> windowServer;  // the shared server when null
        LyricCardModel::Environment model;
        // Where drag files go: the private temporary folder when empty.
        std::filesystem::path temporaryFolder;
        // Asks for a file to save to (the desktop portal's chooser, parented to `window`).
        std::function<void(const platform::portal::SaveFileOptions&, const platform::Window* window,
                           std::function<void(const platform::portal::FileChoice&)>)>
            chooseSaveFile;
        // Made when the window is made; the card window's view when empty (tests may leave it out).
        bool makeWindows = true;
    };

    static const std::shared_ptr<LyricCardController>& shared();
    static std::shared_ptr<LyricCardController> make(Environment environment);

    static bool canOpen(const LyricCardSource& source);
    bool open(const LyricCardSource& source);

    platform::Task<std::optional<std::vector<std::uint8_t>>> png();
    platform::Task<bool> copy(std::shared_ptr<platform::Pasteboard> pasteboard);
    platform::Task<bool> exportTo(std::filesystem::path file);
    void save();
    void prepareDrag();
    // A drag's item: the card's PNG file, or an empty item when none can be had.
    platform::ui::DragItem dragItem();
    // The window goes (Escape, Ctrl+W, the window manager's close): the card ends.
    void closeWindow();
    void windowWillClose();

    const std::shared_ptr<LyricCardModel>& model() const { return model_; }
    const std::shared_ptr<platform::Window>& window() const { return window_; }
    bool isPreparing() const { return isPreparing_; }
    // The clipboard of the window server the card window is on.
    std::shared_ptr<platform::Pasteboard> pasteboard() const;
    // Absent when the private temporary folder cannot be had.
    std::optional<std::filesystem::path> dragFolder() const;

    std::optional<LyricCardExport::Drawn> draw(const LyricCardContent& content) const;

    struct Private {};
    LyricCardController(Private, Environment environment) : environment_(std::move(environment)) {}

private:
    platform::WindowServer& server() const;
    void makeWindow();
    void installContent();
    void place();

    Environment environment_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<SettingsWindowChrome> chrome_;
    platform::ObserverToken schemeToken_;  // the window follows the desktop's light or dark
    std::shared_ptr<LyricCardModel> model_;
    bool isPreparing_ = false;
};

}  // namespace tolvin
