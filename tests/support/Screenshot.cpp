#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>

namespace testsupport {

namespace {
void put32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

std::uint32_t channel(unsigned long px, unsigned long mask) {
    if (!mask) return 0u;
    return std::uint32_t((px & mask) >> __builtin_ctzl(mask));
}

// The root window's picture as the screen shows it. xwd itself reads each window of another
// depth from that window's own contents, so the clear pixels of an ARGB window come out black even
// where a compositor shows the desktop through them; GetImage on the root returns what was
// composed on the screen. Tests take many of these while they wait: the pixels are read straight
// from the image, in one pass, with plain loops (test code is built without optimisation).
std::optional<Shot> captureRoot(const Xvfb& xvfb) {
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    if (!dpy) return std::nullopt;
    const int screen = DefaultScreen(dpy);
    const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
    XImage* image = XGetImage(dpy, RootWindow(dpy, screen), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) {
        XCloseDisplay(dpy);
        return std::nullopt;
    }
    Shot s;
    s.width = width;
    s.height = height;
    s.rgb.resize(std::size_t(width) * std::size_t(height));
    std::uint32_t* out = s.rgb.data();
    const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                       image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = out + std::size_t(y) * std::size_t(width);
        if (plain) {
            const unsigned char* in = reinterpret_cast<const unsigned char*>(image->data) + std::size_t(y) * image->bytes_per_line;
            for (int x = 0; x < width; ++x, in += 4) row[x] = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16;
        } else {
            for (int x = 0; x < width; ++x) {
                const unsigned long px = XGetPixel(image, x, y);
                row[x] = channel(px, image->red_mask) << 16 | channel(px, image->green_mask) << 8 | channel(px, image->blue_mask);
            }
        }
    }
    XDestroyImage(image);
    XCloseDisplay(dpy);
    return s;
}

// The picture kept as a 32-bit TrueColor XWD file, for a look after the run.
bool writeXwd(const Shot& s, const std::filesystem::path& file) {
    const std::uint32_t width = std::uint32_t(s.width), height = std::uint32_t(s.height);
    const char name[4] = "";
    const std::size_t header = 100 + sizeof name;
    std::vector<unsigned char> out(header + std::size_t(width) * height * 4);
    // header size, version 7, ZPixmap, depth 24, width, height, x offset, LSBFirst, unit 32,
    // LSBFirst, pad 32, 32 bits per pixel, bytes per line, TrueColor, masks, 8 bits per channel,
    // colormap entries, no colours, window width, height, x, y, border.
    unsigned char* p = out.data();
    for (std::uint32_t v : {std::uint32_t(header), 7u, 2u, 24u, width, height, 0u, 0u, 32u, 0u, 32u, 32u, width * 4, 4u,
                            0xff0000u, 0xff00u, 0xffu, 8u, 256u, 0u, width, height, 0u, 0u, 0u}) {
        put32(p, v);
        p += 4;
    }
    p = out.data() + header;
    const std::uint32_t* in = s.rgb.data();
    for (std::size_t i = 0, n = s.rgb.size(); i < n; ++i, p += 4) {
        p[0] = static_cast<unsigned char>(in[i]);
        p[1] = static_cast<unsigned char>(in[i] >> 8);
        p[2] = static_cast<unsigned char>(in[i] >> 16);
        p[3] = 0;
    }
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(f);
}

}  // namespace

std::optional<Shot> screenshot(const Xvfb& xvfb, const std::filesystem::path& file) {
    auto s = captureRoot(xvfb);
    if (!s) {
        ADD_FAILURE() << "no picture of " << xvfb.display() << "'s root window";
        return std::nullopt;
    }
    // A fresh tree has no screenshot folder yet.
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (!writeXwd(*s, file)) {
        ADD_FAILURE() << "the screenshot could not be written to " << file;
        return std::nullopt;
    }
    return s;
}

}  // namespace testsupport
