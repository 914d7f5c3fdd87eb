#pragma once
// The root picture of X11 desktops without a desktop program of their own, as other root setters
// leave it: a root-sized pixmap kept after its connection closes (RetainPermanent), named in the
// root's _XROOTPMAP_ID and ESETROOT_PMAP_ID and set as the root's background. Ours is drawn on a
// connection of its own, so another setter's XKillClient of that pixmap never reaches the
// program's main connection. A root painted with no such property (a plain background colour)
// is not seen. `display` empty: $DISPLAY. Each call opens and closes its own connections.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

typedef struct _cairo cairo_t;

namespace platform {

enum class RootFit { fill, fit, stretch, centre };

// One monitor's rectangle of the root and what it shows.
struct RootPicturePart {
    int x = 0, y = 0, width = 0, height = 0;
    std::filesystem::path file;  // a PNG, JPEG or HEIC; empty: the colour alone
    RootFit fit = RootFit::fill;
    double red = 0, green = 0, blue = 0;  // around and under the picture, 0...1
    bool required = false;  // a file that does not load leaves the root as it was
};

// Draws the parts in their rectangles; false when a required part's file does not load (every
// part's colour is drawn all the same).
bool drawRootPicture(cairo_t* cr, const std::vector<RootPicturePart>& parts);

// The parts drawn into one picture of width × height (their rectangles in its pixels, black
// between them), written as a PNG: through a temporary name, so the file is whole or absent.
// False when a required part's file does not load or the file cannot be written.
bool writeComposedPicture(const std::vector<RootPicturePart>& parts, int width, int height,
                          const std::filesystem::path& png);

struct RootPictureState {
    std::uint32_t pixmap = 0;  // _XROOTPMAP_ID; 0: none
    bool esetrootAgrees = false;  // ESETROOT_PMAP_ID names the same pixmap
    std::optional<std::string> record;  // the property our setter keeps beside it
};
// None without a display.
std::optional<RootPictureState> readRootPicture(const std::string& recordProperty, const std::string& display = {});

// The root picture's properties as other programs and we change them, on a connection of its own
// served by the main loop: `changed` runs after a change of what `state()` answers. Main thread.
class RootPictureFollower {
public:
    // None without a display.
    static std::unique_ptr<RootPictureFollower> open(const std::string& recordProperty, const std::string& display,
                                                     std::function<void()> changed);
    ~RootPictureFollower();
    const RootPictureState& state() const { return state_; }

private:
    RootPictureFollower() = default;
    void drain();
    void read();
    struct Connection;
    std::unique_ptr<Connection> connection_;
    RootPictureState state_;
    std::function<void()> changed_;
};

// Draws a new root picture and makes it the root's. The pixmap the previous setter retained is
// freed (its client killed) only when both properties name it. `record` gives the text stored
// in `recordProperty` for the new pixmap. None when there is no display or nothing could be
// drawn (then the root is left as it was).
std::optional<std::uint32_t> setRootPicture(const std::vector<RootPicturePart>& parts, const std::string& recordProperty,
                                            const std::function<std::string(std::uint32_t)>& record,
                                            const std::string& display = {});

// What the root picture shows in a rectangle of the root; none when _XROOTPMAP_ID names no
// live pixmap or the rectangle lies outside it.
ImageRef rootPictureImage(int x, int y, int width, int height, const std::string& display = {});

}  // namespace platform
