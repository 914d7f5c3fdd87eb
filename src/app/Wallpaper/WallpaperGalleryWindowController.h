#pragma once
// The "Scenes" window: made on the first show and kept (closing only hides it, so the rendered
// previews survive), centred on the primary screen's visible frame whenever it is shown hidden.
// Managed and undecorated, 1120 x 720, at least 980 x 640; Ctrl+W closes it. Photos come in by a
// drop on the photo section or through the desktop portal's file chooser, modal to the window.
// Main thread.
#include <functional>
#include <memory>

#include "app/Wallpaper/WallpaperGalleryModel.h"
#include "platform/ui/View.h"

namespace platform {
class Window;
class WindowServer;
}  // namespace platform
namespace platform::portal {
class DesktopPortal;
}
namespace platform::ui {
class ViewHost;
}

namespace tolvin {

class SettingsWindowChrome;

class WallpaperGalleryWindowController : public std::enable_shared_from_this<WallpaperGalleryWindowController> {
public:
    static constexpr const char* title = "Scenes";
    static constexpr double width = 1120, height = 720, minWidth = 980, minHeight = 640;
    static constexpr const char* chooserTitle = "Choose a photo to paint. It stays on this computer.";
    static constexpr const char* chooserAccept = "Use Photo";
    static constexpr const char* noChooser =
        "Choosing a photo needs the desktop's file chooser; drop a photo here instead.";

    struct Environment {
        std::shared_ptr<platform::WindowServer> windowServer;        // the shared server when null
        std::shared_ptr<platform::portal::DesktopPortal> portal;     // the session bus's when null
        // The gallery's content on the model; the gallery view when empty.
        std::function<platform::ui::View(std::shared_ptr<WallpaperGalleryModel>)> makeView;
    };

    static std::shared_ptr<WallpaperGalleryWindowController> make(std::shared_ptr<WallpaperGalleryModel> model,
                                                                  Environment environment = {});

    const std::shared_ptr<WallpaperGalleryModel>& model() const { return model_; }
    // None until the first show.
    const std::shared_ptr<platform::Window>& window() const { return window_; }

    void show();
    // Hides the window and leaves the whole-painting view.
    void close();
    // The portal's file chooser; a chosen file is imported where it lies.
    void choosePhoto();
    // Whether a chooser it asked for has not answered yet.
    bool isChoosing() const { return choosing_ > 0; }

    struct Private {};
    WallpaperGalleryWindowController(Private, std::shared_ptr<WallpaperGalleryModel> model, Environment environment);

private:
    platform::WindowServer& server() const;
    void makeWindow();
    void place();

    std::shared_ptr<WallpaperGalleryModel> model_;
    Environment env_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::ui::ViewHost> host_;
    std::shared_ptr<SettingsWindowChrome> chrome_;
    int choosing_ = 0;
};

}  // namespace tolvin
