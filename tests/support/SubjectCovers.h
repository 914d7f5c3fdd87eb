#pragma once
// Generated covers for the subject masker: figures (discs, a person's head and shoulders) on
// plain and gradient backgrounds, each with the exact mask of its figure; and covers without a
// subject: text only, textures and a bare gradient, plus a figure too small and one too large.
// Drawn with Cairo at any size; random parts come from a fixed seed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Text.h"

namespace subject_covers {

using platform::Canvas;
using platform::Color;
using platform::Path;
using platform::Point;
using platform::Rect;

struct Cover {
    std::string name;
    platform::ImageRef image;
    std::vector<std::uint8_t> truth;  // one byte a pixel, 1 on the figure; empty without a subject
};

// A figure: its paths in its colours, in a cover of side s.
using Figure = std::function<void(Canvas&, double s, bool truth)>;
using Backdrop = std::function<void(Canvas&, double w, double h)>;

inline Cover make(std::string name, int w, int h, const Backdrop& back, const Figure& figure) {
    Canvas c(w, h, 1);
    back(c, w, h);
    if (figure) figure(c, std::min(w, h), false);
    Cover out{std::move(name), c.makeImage(), {}};
    if (!figure) return out;
    Canvas t(w, h, 1);
    t.fillRect({0, 0, double(w), double(h)}, Color(0, 0, 0));
    figure(t, std::min(w, h), true);
    const auto truth = t.makeImage();
    out.truth.resize(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < out.truth.size(); ++i) out.truth[i] = truth->pixels()[i * 4] >= 128;
    return out;
}

inline Backdrop plain(Color c) {
    return [c](Canvas& k, double w, double h) { k.fillRect({0, 0, w, h}, c); };
}
// From the top colour to the bottom one; `diagonal` runs from the top left corner instead.
inline Backdrop gradient(Color top, Color bottom, bool diagonal = false) {
    return [=](Canvas& k, double w, double h) {
        k.fillRect({0, 0, w, h}, platform::LinearGradient{platform::Gradient::evenly({top, bottom}),
                                                          {diagonal ? 0 : w / 2, 0}, {diagonal ? w : w / 2, h}});
    };
}

inline Figure disc(double cx, double cy, double r, Color c) {
    return [=](Canvas& k, double s, bool truth) {
        k.fill(Path::circle({cx * s, cy * s}, r * s), truth ? Color(1, 1, 1) : c);
    };
}
inline Figure both(Figure a, Figure b) {
    return [=](Canvas& k, double s, bool truth) {
        a(k, s, truth);
        b(k, s, truth);
    };
}
// A figure out of focus: drawn blurred by `radius` points, its mask still the sharp shape.
inline Figure blurred(Figure f, double radius) {
    return [=](Canvas& k, double s, bool truth) {
        if (truth) return f(k, s, truth);
        k.beginLayer({.blurRadius = radius * s});
        f(k, s, truth);
        k.endLayer();
    };
}
// Head, neck and shoulders, the body running off the bottom edge.
inline Figure person(Color skin, Color clothes) {
    return [=](Canvas& k, double s, bool truth) {
        const Color white(1, 1, 1);
        k.fill(Path::roundedRect({0.24 * s, 0.58 * s, 0.52 * s, 0.6 * s}, 0.14 * s), truth ? white : clothes);
        k.fillRect({0.445 * s, 0.42 * s, 0.11 * s, 0.2 * s}, truth ? white : skin);
        k.fill(Path::ellipse({0.39 * s, 0.2 * s, 0.22 * s, 0.27 * s}), truth ? white : skin);
    };
}

// Rows of text only, centred.
inline Backdrop withText(Backdrop back, std::vector<std::pair<std::string, double>> rows, Color ink) {
    return [=](Canvas& k, double w, double h) {
        back(k, w, h);
        double y = h * 0.3;
        for (const auto& [text, size] : rows) {
            platform::TextOptions o;
            o.font = platform::Font::system(size * h, platform::FontWeight::bold);
            const platform::TextLayout layout(text, o);
            const auto m = layout.metrics();
            k.drawText(layout, {(w - m.size.width) / 2, y}, ink);
            y += m.size.height * 1.3;
        }
    };
}

// Portable random numbers in [0, 1) from a fixed seed.
struct Random {
    std::uint64_t state;
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    }
};

// Soft clouds of colour: an 8 × 8 field of random colours stretched smooth, with grain.
inline Backdrop clouds(std::uint64_t seed) {
    return [=](Canvas& k, double w, double h) {
        Random r{seed};
        Canvas field(8, 8, 1);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) field.fillRect({double(x), double(y), 1, 1}, Color(r.next(), r.next(), r.next()));
        k.drawImage(*field.makeImage(), {0, 0, w, h});
        for (int i = 0; i < 4000; ++i) {
            const double g = r.next();
            k.fillRect({r.next() * w, r.next() * h, 2, 2}, Color(g, g, g, 0.25));
        }
    };
}
// Wood-like grain: thin bands of browns across the picture.
inline Backdrop grain(std::uint64_t seed) {
    return [=](Canvas& k, double w, double h) {
        Random r{seed};
        for (double y = 0; y < h;) {
            const double band = 1 + r.next() * h * 0.02, t = r.next();
            k.fillRect({0, y, w, band + 1}, Color(0.45 + 0.3 * t, 0.28 + 0.2 * t, 0.12 + 0.1 * t));
            y += band;
        }
    };
}
// Gravel: many small stones of greys and browns.
inline Backdrop gravel(std::uint64_t seed) {
    return [=](Canvas& k, double w, double h) {
        Random r{seed};
        k.fillRect({0, 0, w, h}, Color(0.42, 0.4, 0.37));
        for (int i = 0; i < 2500; ++i) {
            const double g = 0.2 + 0.6 * r.next(), warm = 0.1 * r.next();
            k.fill(Path::circle({r.next() * w, r.next() * h}, (0.004 + 0.012 * r.next()) * w), Color(g + warm, g, g - warm));
        }
    };
}

// The covers with a subject and its exact mask.
inline std::vector<Cover> withSubject(int side) {
    return {
        make("disc on plain", side, side, plain(Color(0.12, 0.14, 0.2)), disc(0.5, 0.5, 0.28, Color(0.9, 0.55, 0.2))),
        make("disc on gradient", side, side, gradient(Color(0.95, 0.75, 0.5), Color(0.35, 0.2, 0.45)),
             disc(0.45, 0.55, 0.25, Color(0.1, 0.45, 0.4))),
        make("two discs on plain", side, side, plain(Color(0.9, 0.88, 0.82)),
             both(disc(0.3, 0.4, 0.17, Color(0.75, 0.1, 0.15)), disc(0.68, 0.62, 0.2, Color(0.1, 0.2, 0.6)))),
        make("person on plain", side, side, plain(Color(0.78, 0.82, 0.86)),
             person(Color(0.85, 0.62, 0.5), Color(0.5, 0.1, 0.12))),
        make("person on gradient", side, side, gradient(Color(0.2, 0.3, 0.6), Color(0.9, 0.5, 0.4), true),
             person(Color(0.95, 0.8, 0.65), Color(0.1, 0.1, 0.12))),
        make("disc out of focus", side, side, plain(Color(0.85, 0.9, 0.8)),
             blurred(disc(0.55, 0.5, 0.3, Color(0.2, 0.5, 0.15)), 0.008)),
    };
}

// Covers on which no subject must be found.
inline std::vector<Cover> withoutSubject(int side) {
    const Color night(0.1, 0.1, 0.16);
    return {
        make("title on plain", side, side,
             withText(plain(night), {{"MIDNIGHT ECHO", 0.09}, {"silver lights", 0.05}, {"2026", 0.04}}, Color(0.95, 0.95, 0.9)),
             nullptr),
        make("title on gradient", side, side,
             withText(gradient(Color(0.98, 0.9, 0.75), Color(0.85, 0.6, 0.55)),
                      {{"Golden", 0.1}, {"hours", 0.1}, {"fading slow", 0.05}}, Color(0.15, 0.1, 0.2)),
             nullptr),
        make("dense type", side, side,
             withText(plain(Color(0.95, 0.3, 0.2)),
                      {{"NIGHT", 0.08}, {"DRIVE", 0.08}, {"SILVER", 0.08}, {"LIGHTS", 0.08}, {"RUNAWAY", 0.08}},
                      Color(0.05, 0.05, 0.1)),
             nullptr),
        make("line drawing", side, side,
             [](Canvas& k, double w, double h) {
                 k.fillRect({0, 0, w, h}, Color(0.96, 0.94, 0.9));
                 Path p;
                 for (double t : {0.38, 0.62}) {
                     p.moveTo({0.15 * w, t * h});
                     p.lineTo({0.85 * w, t * h});
                     p.moveTo({t * w, 0.15 * h});
                     p.lineTo({t * w, 0.85 * h});
                 }
                 k.stroke(p, Color(0.8, 0.1, 0.1), {.lineWidth = 0.02 * w});
             },
             nullptr),
        make("colour clouds", side, side, clouds(7), nullptr),
        make("wood grain", side, side, grain(11), nullptr),
        make("gravel", side, side, gravel(5), nullptr),
        make("radial glow", side, side,
             [](Canvas& k, double w, double h) {
                 k.fillRect({0, 0, w, h}, platform::RadialGradient{platform::Gradient::evenly({Color(0.9, 0.7, 0.4), Color(0.1, 0.05, 0.2)}),
                                                                   {w / 2, h / 2}, 0, w * 0.7});
             },
             nullptr),
        make("bare gradient", side, side, gradient(Color(0.1, 0.2, 0.5), Color(0.8, 0.4, 0.6), true), nullptr),
        make("figure too small", side, side, plain(Color(0.12, 0.14, 0.2)), disc(0.5, 0.5, 0.08, Color(0.9, 0.55, 0.2))),
        make("figure filling the cover", side, side, plain(Color(0.12, 0.14, 0.2)),
             [](Canvas& k, double s, bool truth) {
                 k.fill(Path::roundedRect({0.02 * s, 0.02 * s, 0.96 * s, 0.96 * s}, 0.05 * s), truth ? Color(1, 1, 1) : Color(0.9, 0.55, 0.2));
             }),
    };
}

// Intersection over union of a mask (values ≥ 0.5 set) and a cover's truth.
inline double iou(const std::vector<float>& mask, const std::vector<std::uint8_t>& truth) {
    std::size_t both = 0, either = 0;
    for (std::size_t i = 0; i < truth.size() && i < mask.size(); ++i) {
        const bool m = mask[i] >= 0.5f, t = truth[i] != 0;
        both += m && t;
        either += m || t;
    }
    return either ? double(both) / double(either) : 0;
}

}  // namespace subject_covers
