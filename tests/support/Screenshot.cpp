#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <iterator>

namespace testsupport {

namespace {
std::uint32_t be32(const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

std::uint32_t channel(unsigned long px, unsigned long mask) {
    if (!mask) return 0u;
    return std::uint32_t((px & mask) >> __builtin_ctzl(mask));
}

// The root window's picture as the screen shows it, written as a 32-bit TrueColor XWD file.
// xwd itself reads each window of another depth from that window's own contents, so the clear
// pixels of an ARGB window come out black even where a compositor shows the desktop through
// them; GetImage on the root returns what was composed on the screen.
bool captureRoot(const Xvfb& xvfb, const std::filesystem::path& file) {
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    if (!dpy) return false;
    const int screen = DefaultScreen(dpy);
    const unsigned width = unsigned(DisplayWidth(dpy, screen)), height = unsigned(DisplayHeight(dpy, screen));
    XImage* image = XGetImage(dpy, RootWindow(dpy, screen), 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) {
        XCloseDisplay(dpy);
        return false;
    }
    std::vector<unsigned char> out;
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
    };
    const char name[4] = "";
    // header size, version 7, ZPixmap, depth 24, width, height, x offset, LSBFirst, unit 32,
    // LSBFirst, pad 32, 32 bits per pixel, bytes per line, TrueColor, masks, 8 bits per channel,
    // colormap entries, no colours, window width, height, x, y, border.
    for (std::uint32_t v : {std::uint32_t(100 + sizeof name), 7u, 2u, 24u, width, height, 0u, 0u, 32u, 0u, 32u, 32u,
                            width * 4, 4u, 0xff0000u, 0xff00u, 0xffu, 8u, 256u, 0u, width, height, 0u, 0u, 0u})
        put32(v);
    out.insert(out.end(), name, name + sizeof name);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned long px = XGetPixel(image, int(x), int(y));
            out.push_back(static_cast<unsigned char>(channel(px, image->blue_mask)));
            out.push_back(static_cast<unsigned char>(channel(px, image->green_mask)));
            out.push_back(static_cast<unsigned char>(channel(px, image->red_mask)));
            out.push_back(0);
        }
    XDestroyImage(image);
    XCloseDisplay(dpy);
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(f);
}

}  // namespace

std::optional<Shot> screenshot(const Xvfb& xvfb, const std::filesystem::path& file) {
    if (!captureRoot(xvfb, file)) {
        ADD_FAILURE() << "no picture of " << xvfb.display() << "'s root window";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    if (data.size() < 100) {
        ADD_FAILURE() << "short screenshot: " << data.size() << " bytes";
        return std::nullopt;
    }
    std::uint32_t h[25];
    for (int i = 0; i < 25; ++i) h[i] = be32(&data[i * 4]);
    std::uint32_t headerSize = h[0], width = h[4], height = h[5], byteOrder = h[7], bpp = h[11], bpl = h[12];
    std::uint32_t red = h[14], green = h[15], blue = h[16], ncolors = h[19];
    if (bpp != 32 && bpp != 24) {
        ADD_FAILURE() << "screenshot with " << bpp << " bits per pixel";
        return std::nullopt;
    }
    std::size_t offset = headerSize + std::size_t(ncolors) * 12;
    if (data.size() < offset + std::size_t(bpl) * height) {
        ADD_FAILURE() << "truncated screenshot";
        return std::nullopt;
    }
    Shot s;
    s.width = int(width);
    s.height = int(height);
    s.rgb.resize(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t bytes = bpp / 8;
            const unsigned char* p = &data[offset + std::size_t(y) * bpl + x * bytes];
            std::uint32_t px = 0;
            for (std::size_t b = 0; b < bytes; ++b)
                px |= std::uint32_t(p[b]) << (8 * (byteOrder == 0 ? b : bytes - 1 - b));
            s.rgb[std::size_t(y) * width + x] = (channel(px, red) << 16) | (channel(px, green) << 8) | channel(px, blue);
        }
    return s;
}

}  // namespace testsupport
