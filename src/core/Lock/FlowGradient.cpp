/*
 * Turns cover samples into a slowly flowing colour field and computes its pixels. Samples become
 * Lab colours, palette() clusters and grades them, and controls() spreads them over a square mesh
 * of control points. frame() fixes the mesh offsets and noise drifts for one moment, breathing()
 * adds the beat, and colour() evaluates a single pixel from these; uniforms() packs the same
 * inputs into rows of floats. Fade blends two control sets over time. The background choices and
 * their stored names are handled at the top.
 */
#include "core/Lock/FlowGradient.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvin {

// ---- LockBackground ---------------------------------------------------------------------

std::string_view rawValue(LockBackground background) {
    switch (background) {
    case LockBackground::sharp: return "sharp";
    case LockBackground::blurred: return "blurred";
    case LockBackground::aura: return "aura";
    case LockBackground::living: return "living";
    }
    return "living";
}

// Searches allCases by rawValue(), so a new background must be added to both or its stored name
// will not be found.
std::optional<LockBackground> lockBackgroundFromRawValue(std::string_view raw) {
    for (auto b : LockBackgrounds::allCases)
        if (rawValue(b) == raw) return b;
    return std::nullopt;
}

namespace LockBackgrounds {
// An absent or unknown stored name falls back to living.
LockBackground stored(const std::optional<std::string>& raw) {
    if (!raw) return LockBackground::living;
    return lockBackgroundFromRawValue(*raw).value_or(LockBackground::living);
}
LockBackground shown(LockBackground background, bool flowing) {
    return (background == LockBackground::living && !flowing) ? LockBackground::blurred : background;
}
// Judges the value as given: living counts as moving even where shown() would replace it with
// blurred.
bool moves(LockBackground background) { return background == LockBackground::aura || background == LockBackground::living; }
std::string_view title(LockBackground background) {
    switch (background) {
    case LockBackground::sharp: return "Cover";
    case LockBackground::blurred: return "Blurred";
    case LockBackground::aura: return "Aura";
    case LockBackground::living: return "Flowing colours";
    }
    return "";
}
}  // namespace LockBackgrounds

namespace FlowGradient {

namespace {
constexpr double twoPi = 6.283185307179586;

// Also lands in 0 to 1 for negative input: -0.25 gives 0.75.
double frac(double x) { return x - std::floor(x); }

// The sRGB curve to linear light; an encoded 0.5 becomes about 0.214. Averages and the Lab
// matrices need linear values.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toEncoded(double c) {
    // Clamping first keeps negative input away from the fractional power, which would give NaN.
    c = std::clamp(c, 0.0, 1.0);
    double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return std::clamp(e, 0.0, 1.0);
}

Lab fallbackLab() { return Lab(PaletteColor(0.18, 0.18, 0.2)); }
}  // namespace

// Conversion to Oklab: linear RGB is mixed into three cone-like responses, cube roots compress
// them, and a second matrix yields lightness and two colour axes. Plain Euclidean distance then
// roughly follows perceived difference, which the clustering relies on.
Lab::Lab(const PaletteColor& c) {
    double r = toLinear(c.r), g = toLinear(c.g), bl = toLinear(c.b);
    double l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * bl;
    double m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * bl;
    double s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * bl;
    double l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s);
    L = 0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_;
    a = 1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_;
    b = 0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_;
}

double Lab::chroma() const { return std::sqrt(a * a + b * b); }

// The reverse of the constructor, ending in linear RGB. Results may lie outside 0 to 1; colour()
// clips them and inGamut() tests for them.
std::array<double, 3> Lab::linear() const {
    double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
    double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
    double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
    double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

bool Lab::inGamut() const {
    for (double c : linear())
        if (!(c >= -0.001 && c <= 1.001)) return false;
    return true;
}

PaletteColor Lab::colour() const {
    auto lin = linear();
    return PaletteColor(toEncoded(lin[0]), toEncoded(lin[1]), toEncoded(lin[2]));
}

double Lab::distance(const Lab& x, const Lab& y) {
    double dL = x.L - y.L, da = x.a - y.a, db = x.b - y.b;
    return std::sqrt(dL * dL + da * da + db * db);
}

// Fits a colour to the field's lightness range and raises its chroma by 15% up to a cap. Hue stays
// fixed while chroma shrinks until the colour can be displayed.
Lab graded(const Lab& colour) {
    double L = std::clamp(colour.L, lightnessLower, lightnessUpper);
    double h = std::atan2(colour.b, colour.a);
    double c = std::min(colour.chroma() * 1.15, maxChroma);
    double ch = std::cos(h), sh = std::sin(h);
    // At most 24 cuts of 10% are made, which leaves about 8% of the starting chroma, so the loop
    // ends even if no step fits.
    for (int i = 0; i < 24; ++i) {
        if (Lab(L, c * ch, c * sh).inGamut()) break;
        c *= 0.9;
    }
    return Lab(L, c * ch, c * sh);
}

// Derives a variation by shifting lightness, turning the hue and scaling chroma, in a cycle of
// four by step. The lightness is not limited here; palette() passes the result through graded()
// for that.
Lab neighbour(const Lab& colour, int step) {
    static constexpr double offsets[4] = {0.1, -0.08, 0.05, -0.12};
    static constexpr double rotations[4] = {0.35, -0.35, 0.6, -0.6};
    int i = step < 0 ? 0 : step;
    // The floor of 0.02 lets even a pure grey produce a faint tint: step 0 gives a chroma of
    // 0.023.
    double c = std::max(colour.chroma(), 0.02) * (i % 2 == 0 ? 1.15 : 0.85);
    double hue = std::atan2(colour.b, colour.a) + rotations[i % 4];
    return Lab(colour.L + offsets[i % 4], c * std::cos(hue), c * std::sin(hue));
}

// K-means with a fixed start instead of random seeds, so equal input gives equal clusters. It
// returns at most k clusters, fewer when the points lie close together, and none for empty input
// or k below 1. Weights are point counts.
std::vector<Cluster> cluster(const std::vector<Lab>& points, int k) {
    if (points.empty() || k < 1) return {};
    const std::size_t n = points.size();
    Lab mean;
    for (const auto& p : points) {
        mean.L += p.L;
        mean.a += p.a;
        mean.b += p.b;
    }
    mean = Lab(mean.L / double(n), mean.a / double(n), mean.b / double(n));

    // The first centre is the point nearest the overall mean; each further one is the point
    // farthest from all centres chosen so far.
    std::size_t first = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        double d = Lab::distance(points[i], mean);
        if (d < best) {
            best = d;
            first = i;
        }
    }
    std::vector<Lab> centres{points[first]};
    std::vector<double> nearest(n);
    for (std::size_t i = 0; i < n; ++i) nearest[i] = Lab::distance(points[i], centres[0]);
    while (int(centres.size()) < k) {
        std::size_t far = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (nearest[i] > nearest[far]) far = i;
        // When every point is within 0.01 of a centre, another would only split one colour. A
        // plain single-colour cover stops here with one centre.
        if (!(nearest[far] > 0.01)) break;
        centres.push_back(points[far]);
        // Only the new centre can shorten a distance, so the older ones need not be measured
        // again.
        for (std::size_t i = 0; i < n; ++i) nearest[i] = std::min(nearest[i], Lab::distance(points[i], points[far]));
    }

    std::vector<std::size_t> assignment(n, 0);
    std::vector<double> counts(centres.size(), 0);
    for (int round = 0; round < 8; ++round) {
        std::vector<Lab> sums(centres.size());
        std::fill(counts.begin(), counts.end(), 0);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t bestC = 0;
            double bestD = Lab::distance(points[i], centres[0]);
            for (std::size_t c = 1; c < centres.size(); ++c) {
                double d = Lab::distance(points[i], centres[c]);
                if (d < bestD) {
                    bestD = d;
                    bestC = c;
                }
            }
            assignment[i] = bestC;
            counts[bestC] += 1;
            sums[bestC].L += points[i].L;
            sums[bestC].a += points[i].a;
            sums[bestC].b += points[i].b;
        }
        for (std::size_t c = 0; c < centres.size(); ++c)
            if (counts[c] > 0) centres[c] = Lab(sums[c].L / counts[c], sums[c].a / counts[c], sums[c].b / counts[c]);
    }
    std::vector<Cluster> out;
    for (std::size_t c = 0; c < centres.size(); ++c)
        if (counts[c] > 0) out.push_back({centres[c], counts[c]});
    return out;
}

// Builds the field's colours, largest cluster first: cluster, drop the tiny ones, merge near
// twins, grade, then add variations until there are at least colourRangeLower. It never returns an
// empty list.
std::vector<Lab> palette(const std::vector<PaletteColor>& samples) {
    std::vector<Lab> labs;
    labs.reserve(samples.size());
    for (const auto& s : samples) labs.emplace_back(s);
    if (labs.empty()) labs.push_back(fallbackLab());

    auto clusters = cluster(labs, colourRangeUpper);
    std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster& x, const Cluster& y) { return x.weight > y.weight; });

    std::vector<Cluster> accepted;
    const double total = double(labs.size());
    for (const auto& c : clusters) {
        double share = c.weight / total;
        // Small clusters survive only if colourful. Of 1024 samples a dull colour needs 26, while
        // one with chroma above 0.08 needs just 7.
        if (!(share >= 0.025 || (share >= 0.006 && c.centre.chroma() > 0.08))) continue;
        bool merged = false;
        for (auto& e : accepted) {
            if (Lab::distance(e.centre, c.centre) < 0.06) {
                double w = e.weight + c.weight;
                // The merged centre is weighted by size: 300 samples at lightness 0.50 and 100 at
                // 0.54 give 0.51. The entry keeps its position even though its weight grows.
                e.centre = Lab((e.centre.L * e.weight + c.centre.L * c.weight) / w,
                               (e.centre.a * e.weight + c.centre.a * c.weight) / w,
                               (e.centre.b * e.weight + c.centre.b * c.weight) / w);
                e.weight = w;
                merged = true;
                break;
            }
        }
        if (!merged) accepted.push_back(c);
    }
    std::vector<Lab> out;
    for (std::size_t i = 0; i < accepted.size() && int(i) < colourRangeUpper; ++i) out.push_back(graded(accepted[i].centre));
    // Every cluster can fall under the share rule only for odd inputs; keep the largest then.
    if (out.empty()) out.push_back(graded(clusters.empty() ? labs.front() : clusters.front().centre));
    // Variations are drawn from this copy, so they always derive from the cover's own colours and
    // not from earlier variations, and appending to out cannot disturb the source.
    const std::vector<Lab> graded5 = out;
    for (int i = 0; int(out.size()) < colourRangeLower; ++i)
        out.push_back(graded(neighbour(graded5[std::size_t(i) % graded5.size()], i)));
    return out;
}

// Assigns one palette colour to each control point. Samples that form a square grid, read row by
// row, keep the cover's layout; otherwise the colours are dealt out in a fixed order. An empty
// palette gives the fallback grey everywhere.
std::vector<Lab> controls(const std::vector<Lab>& pal, const std::vector<PaletteColor>& samples) {
    std::vector<Lab> out(controlCount, pal.empty() ? fallbackLab() : pal.front());
    if (pal.empty()) return out;
    const std::size_t n = samples.size();
    // The floating-point root can be off by one for large counts; the two loops correct it to the
    // exact whole root.
    std::size_t s = std::size_t(std::sqrt(double(n)));
    while (s * s > n) --s;
    while ((s + 1) * (s + 1) <= n) ++s;
    if (s * s == n && s >= std::size_t(side)) {
        std::array<Lab, controlCount> reference;
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                // Integer bounds cover every sample once even if the size does not divide evenly:
                // 10 samples over 4 cells split at 0, 2, 5, 7 and 10. Since s is at least side, no
                // cell is empty and count is never zero below.
                std::size_t r0 = s * r / side, r1 = s * (r + 1) / side, c0 = s * c / side, c1 = s * (c + 1) / side;
                double L = 0, a = 0, b = 0, count = 0;
                for (std::size_t y = r0; y < r1; ++y)
                    for (std::size_t x = c0; x < c1; ++x) {
                        Lab lab(samples[y * s + x]);
                        L += lab.L;
                        a += lab.a;
                        b += lab.b;
                        count += 1;
                    }
                // The cell average is graded like the palette, so the distances below compare
                // colours treated the same way.
                reference[r * side + c] = graded(Lab(L / count, a / count, b / count));
            }
        }
        std::array<std::size_t, controlCount> index{};
        for (int i = 0; i < controlCount; ++i) {
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t p = 0; p < pal.size(); ++p) {
                double d = Lab::distance(reference[i], pal[p]);
                if (d < best) {
                    best = d;
                    index[i] = p;
                }
            }
        }
        // Palette colours that no point chose are still given a place, at the point whose cell
        // they match best.
        for (std::size_t p = 0; p < pal.size(); ++p) {
            if (std::find(index.begin(), index.end(), p) != index.end()) continue;
            int chosen = -1;
            double best = std::numeric_limits<double>::infinity();
            for (int i = 0; i < controlCount; ++i) {
                // Only a colour held by two or more points may give one up; otherwise placing one
                // colour would push another out.
                if (std::count(index.begin(), index.end(), index[i]) < 2) continue;
                double d = Lab::distance(reference[i], pal[p]);
                if (d < best) {
                    best = d;
                    chosen = i;
                }
            }
            if (chosen >= 0) index[chosen] = p;
        }
        for (int i = 0; i < controlCount; ++i) out[i] = pal[index[i]];
        return out;
    }
    static constexpr int order[controlCount] = {5, 10, 0, 15, 3, 12, 6, 9, 1, 14, 2, 13, 4, 11, 7, 8};
    // The order starts with inner points and then scatters. With 5 colours the first one lands on
    // points 5, 12, 2 and 8. The list must name every point exactly once.
    for (int i = 0; i < controlCount; ++i) out[order[i]] = pal[std::size_t(i) % pal.size()];
    return out;
}

std::vector<Lab> controls(const std::vector<PaletteColor>& samples) { return controls(palette(samples), samples); }

// ---- motion -----------------------------------------------------------------------------

Vec2 point(int i, double t) {
    double v[2];
    for (int k = 0; k < 2; ++k) {
        double e = 2.0 * i + k;
        double phase1 = frac(0.7548776662 * e + 0.11);
        double speed = 0.11 * frac(0.6180339887 * (e + 1)) + 0.045;
        double phase2 = frac(0.569840291 * e + 0.31);
        // The second sine runs at a rate unrelated to the first, so the path does not visibly
        // repeat.
        v[k] = reach * (0.65 * std::sin(twoPi * phase1 + t * speed) +
                        0.35 * std::sin(twoPi * phase2 + t * (1.6180339887 * speed + 0.017)));
    }
    int row = i / side, col = i % side;
    // Border points move less across their own edge, 35% of the full swing, while still sliding
    // freely along it. Corners are damped both ways.
    if (col == 0 || col == side - 1) v[0] *= 0.35;
    if (row == 0 || row == side - 1) v[1] *= 0.35;
    return {v[0], v[1]};
}

// Position of noise layer i, moving in a straight line with its own direction and one of three
// speeds.
Vec2 drift(int i, double t) {
    static constexpr double speeds[3] = {0.035, 0.05, 0.07};
    double speed = speeds[((i % 3) + 3) % 3];
    double angle = 2.399963229728653 * i;
    double bx = 256 * frac(0.6180339887 * i + 0.2), by = 256 * frac(0.3819660113 * i + 0.7);
    auto wrap = [](double v) {
        double m = std::fmod(v, 256.0);
        if (m < 0) m += 256;
        return m;
    };
    // noise() repeats every 256 units, so wrapping there causes no jump, and it keeps the values
    // small enough to stay precise as floats in uniforms().
    return {wrap(bx + t * speed * std::cos(angle)), wrap(by + t * speed * std::sin(angle))};
}

Frame frame(double time, bool reduceMotion) {
    // Reduced motion and a time that is not finite both use one fixed moment. Only reduced motion
    // also clears flowing, which turns breathing() off.
    double t = (reduceMotion || !std::isfinite(time)) ? stillTime : time;
    Frame f;
    for (int i = 0; i < controlCount; ++i) f.points[i] = point(i, t);
    for (int i = 0; i < warpLayers; ++i) f.drift[i] = drift(i, t);
    f.zoom = zoom;
    f.warp = warpAmount;
    f.brightness = brightness;
    f.flowing = !reduceMotion;
    return f;
}

// Returns a copy with the beat applied: a kick that changes zoom and brightness, and an energy
// that adds warp. The frame comes back unchanged when motion is off or the last beat is too long
// ago.
Frame Frame::breathing(const BeatDiduv& pulse, double now) const {
    if (!flowing) return *this;
    double d = now - pulse.lastBeat;
    if (!std::isfinite(d)) return *this;
    // Full effect until 2.5 after the last beat, then a linear fade to nothing at 4: at 3.25 it is
    // 0.5. This lets the picture calm down when beats stop arriving.
    double live = 1 - (d - 2.5) / 1.5;
    if (live <= 0) return *this;
    live = std::min(live, 1.0);
    // The kick falls to about 37% after 0.26. A beat time still ahead of now gives no kick.
    double kick = d >= 0 ? std::min(std::max(live * std::exp(-d / 0.26) * pulse.strength, 0.0), 1.0) : 0.0;
    double energy = std::min(std::max(live * pulse.energy(now), 0.0), 1.0);
    // The min and max calls above pass NaN through, so it has to be caught separately.
    if (std::isnan(kick)) kick = 0;
    if (std::isnan(energy)) energy = 0;
    Frame out = *this;
    out.zoom = zoom * (1 - kickZoom * kick);
    out.warp = warp + energyWarp * energy;
    out.brightness = brightness * (1 + kickLift * kick);
    return out;
}

// ---- picture ----------------------------------------------------------------------------

double noise(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    static constexpr double G[8][2] = {{0.9238795, 0.3826834},   {0.3826834, 0.9238795},   {-0.3826834, 0.9238795},
                                       {-0.9238795, 0.3826834},  {-0.9238795, -0.3826834}, {-0.3826834, -0.9238795},
                                       {0.3826834, -0.9238795},  {0.9238795, -0.3826834}};
    // Whole-number part and lattice cell (mod 256). Inside the integer range this avoids the
    // library floor, which dominates the picture's cost; huge coordinates are reduced first.
    auto split = [](double v, double& f) -> std::uint32_t {
        if (std::fabs(v) < 4.0e18) {
            auto i = static_cast<std::int64_t>(v);
            // The cast rounds toward zero, so negative values need a step down: -1.25 becomes -2
            // with a fraction of 0.75, in lattice cell 254.
            if (double(i) > v) --i;
            f = v - double(i);
            return std::uint32_t(std::uint64_t(i) & 255u);
        }
        double w = std::floor(v);
        f = v - w;
        double m = w - 256.0 * std::floor(w / 256.0);
        if (!(m >= 0 && m < 256)) m = 0;
        return std::uint32_t(m) & 255u;
    };
    double fx, fy;
    std::uint32_t X = split(x, fx), Y = split(y, fy);
    auto grad = [&](std::uint32_t cx, std::uint32_t cy) -> const double* {
        // Masking again matters because X + 1 can be 256, which must fall back to cell 0 for the
        // pattern to close without a seam.
        std::uint32_t key = ((cy & 255u) << 8) + (cx & 255u);
        std::uint32_t h = key * 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        h ^= h >> 16;
        return G[h % 8];
    };
    const double* g00 = grad(X, Y);
    const double* g10 = grad(X + 1, Y);
    const double* g01 = grad(X, Y + 1);
    const double* g11 = grad(X + 1, Y + 1);
    double q00 = g00[0] * fx + g00[1] * fy;
    double q10 = g10[0] * (fx - 1) + g10[1] * fy;
    double q01 = g01[0] * fx + g01[1] * (fy - 1);
    double q11 = g11[0] * (fx - 1) + g11[1] * (fy - 1);
    // The curve is flat in slope and curvature at 0 and 1, so cell borders leave no creases.
    auto fade = [](double s) { return s * s * s * (s * (6 * s - 15) + 10); };
    double u = fade(fx), v = fade(fy);
    double a = q00 + (q10 - q00) * u, b = q01 + (q11 - q01) * u;
    return 1.4 * (a + (b - a) * v);
}

namespace {
// The cardinal spline weights; NaN reads as 0. Inline: it runs six times per pixel.
inline void splineWeights(double t, double* w) {
    double x = 3 * (t > 0 ? (t < 1 ? t : 1.0) : 0.0);
    // Three segments join four knots. The cap at 2 keeps t = 1 in the last segment with s = 1,
    // which gives all the weight to the fourth knot.
    int k = std::min(int(x), 2);  // x is in 0...3
    double s = x - k;
    double s2 = s * s, s3 = s2 * s;
    double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    constexpr double m = tension / 2;
    w[0] = w[1] = w[2] = w[3] = 0;
    // At the ends the missing outer neighbour is replaced by the end knot, so two terms can hit
    // the same entry; hence the sums instead of plain assignments. The weights always total 1,
    // though single ones can be negative.
    w[std::max(k - 1, 0)] -= m * h10;
    w[k] += h00 - m * h11;
    w[k + 1] += h01 + m * h10;
    w[std::min(k + 2, 3)] += m * h11;
}

// A rotation combined with a scale of 2.03. Each octave is finer and turned, so the lattices of
// the octaves do not line up.
Vec2 rotate(Vec2 v) { return {2.03 * (0.8 * v.x - 0.6 * v.y), 2.03 * (0.6 * v.x + 0.8 * v.y)}; }
// Three octaves weighted 4, 2 and 1 sevenths, which total 1. The drift is added after rotation and
// scaling, so its wrap at 256 stays invisible in every octave.
double octaves(Vec2 o1, const Vec2& d0, const Vec2& d1, const Vec2& d2) {
    Vec2 o2 = rotate(o1), o3 = rotate(o2);
    return (4.0 / 7) * noise(o1.x + d0.x, o1.y + d0.y) + (2.0 / 7) * noise(o2.x + d1.x, o2.y + d1.y) +
           (1.0 / 7) * noise(o3.x + d2.x, o3.y + d2.y);
}
// Interpolates the control point offsets at u, first along each row and then across rows.
// Positions outside 0 to 1 use the value at the edge, because splineWeights() clamps.
Vec2 offset(Vec2 u, const Frame& f) {
    double wx[4], wy[4];
    splineWeights(u.x, wx);
    splineWeights(u.y, wy);
    Vec2 o;
    for (int r = 0; r < side; ++r) {
        double rx = 0, ry = 0;
        for (int c = 0; c < side; ++c) {
            rx += wx[c] * f.points[r * side + c].x;
            ry += wx[c] * f.points[r * side + c].y;
        }
        o.x += wy[r] * rx;
        o.y += wy[r] * ry;
    }
    return o;
}
}  // namespace

// Bends the noise by noise: the first pair of values shifts the position at which the second pair
// is read, which gives curling shapes. Each octaves() call uses three drift layers of its own,
// twelve in all.
Vec2 warp(Vec2 p, double aspect, const Frame& f) {
    const auto& d = f.drift;
    // Scaling x by the aspect ratio keeps the shapes equally wide and high on any surface.
    Vec2 s{frequency * aspect * (p.x - 0.5), frequency * (p.y - 0.5)};
    double fx = octaves(s, d[0], d[1], d[2]);
    double fy = octaves(s, d[3], d[4], d[5]);
    Vec2 s2{s.x + 1.6 * fx, s.y + 1.6 * fy};
    double gx = octaves(s2, d[6], d[7], d[8]);
    double gy = octaves(s2, d[9], d[10], d[11]);
    return {f.warp * gx, f.warp * gy};
}

std::array<double, 4> weights(double t) {
    std::array<double, 4> w;
    splineWeights(t, w.data());
    return w;
}

// Finds which spot of the undistorted mesh shows at screen position p. A smaller zoom covers less
// of the mesh and so enlarges the picture. The aspect must not be zero.
Vec2 meshPoint(Vec2 p, double aspect, const Frame& f) {
    Vec2 w = warp(p, aspect, f);
    Vec2 q{(p.x - 0.5) * f.zoom + 0.5 + f.zoom * (w.x / aspect), (p.y - 0.5) * f.zoom + 0.5 + f.zoom * w.y};
    // The offsets are defined on the mesh, not on the screen, so the mapping has to be inverted.
    // Two rounds of guessing the source and subtracting its offset approximate this without a
    // solver.
    Vec2 o1 = offset(q, f);
    Vec2 o2 = offset({q.x - o1.x, q.y - o1.y}, f);
    Vec2 u{q.x - o2.x, q.y - o2.y};
    // NaN is turned into 0 before the clamp, which would otherwise pass it on.
    return {std::clamp(std::isnan(u.x) ? 0.0 : u.x, 0.0, 1.0), std::clamp(std::isnan(u.y) ? 0.0 : u.y, 0.0, 1.0)};
}

// Colour of one position: the control colours are blended in Lab at the mesh point, then converted
// and darkened. Blending in Lab keeps the transitions between hues from turning muddy.
PaletteColor colour(Vec2 p, double aspect, std::span<const Lab> colours, const Frame& f) {
    Vec2 u = meshPoint(p, aspect, f);
    double wx[4], wy[4];
    splineWeights(u.x, wx);
    splineWeights(u.y, wy);
    const std::size_t n = colours.size();
    const Lab grey(0.3, 0, 0);
    Lab lab(0, 0, 0);
    for (int r = 0; r < side; ++r) {
        double L = 0, a = 0, b = 0;
        for (int c = 0; c < side; ++c) {
            std::size_t i = std::size_t(r * side + c);
            // A full set maps one colour to each point; a shorter or longer list is cycled, and an
            // empty one gives dark grey. uniforms() follows the same rules, so both must change
            // together.
            const Lab& col = n == std::size_t(controlCount) ? colours[i] : (n == 0 ? grey : colours[i % n]);
            L += wx[c] * col.L;
            a += wx[c] * col.a;
            b += wx[c] * col.b;
        }
        lab.L += wy[r] * L;
        lab.a += wy[r] * a;
        lab.b += wy[r] * b;
    }
    PaletteColor rgb = lab.colour();
    double dy = p.y - 0.45, dx = aspect * (p.x - 0.5);
    // Darkest at the horizontal middle, slightly above half height, and fading outwards in a soft
    // oval.
    double shade = 1 - middleShade * std::exp(-(dy * dy / 0.42 + dx * dx / 0.3));
    // Brightness and shade multiply: 0.9 times 0.8 leaves 0.72, so the mix with black is 0.28. A
    // product above 1 is clamped and leaves the colour as it is.
    return rgb.mixed(PaletteColor::black, std::clamp(1 - f.brightness * shade, 0.0, 1.0));
}

std::vector<std::uint8_t> image(std::span<const Lab> colours, int width, int height, const Frame& f) {
    if (width < 1 || height < 1) return {};
    // Four bytes per pixel, rows from the top. Filling with 255 sets the fourth byte to opaque in
    // advance; the loop writes only the first three. The size is multiplied as size_t so that
    // large images do not overflow int.
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4, 255);
    double aspect = double(width) / std::max(height, 1);
    std::uint8_t* out = bytes.data();
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            // Adding 0.5 samples the middle of each pixel, so the picture is symmetrical and does
            // not shift with the resolution.
            PaletteColor c = colour({(j + 0.5) / width, (i + 0.5) / height}, aspect, colours, f);
            out[0] = std::uint8_t(std::lround(c.r * 255));
            out[1] = std::uint8_t(std::lround(c.g * 255));
            out[2] = std::uint8_t(std::lround(c.b * 255));
            out += 4;
        }
    }
    return bytes;
}

// The layout is fixed: row 0 holds the viewport, 1 to 16 the colours, 17 to 24 the point offsets
// and 25 to 30 the drifts, two per row, then two rows of settings. Any reader of these rows must
// use the same positions.
Uniforms uniforms(const Frame& f, std::span<const Lab> colours, double viewportWidth, double viewportHeight) {
    Uniforms u;
    u.row[0] = {{float(viewportWidth), float(viewportHeight), 0, 0}};
    for (int i = 0; i < controlCount; ++i) {
        if (colours.empty()) {
            u.row[1 + i] = {{0.3f, 0, 0, 0}};
        } else {
            const Lab& c = colours[std::size_t(i) % colours.size()];
            u.row[1 + i] = {{float(c.L), float(c.a), float(c.b), 0}};
        }
    }
    for (int j = 0; j < 8; ++j)
        u.row[17 + j] = {{float(f.points[2 * j].x), float(f.points[2 * j].y), float(f.points[2 * j + 1].x),
                          float(f.points[2 * j + 1].y)}};
    for (int j = 0; j < 6; ++j)
        u.row[25 + j] = {{float(f.drift[2 * j].x), float(f.drift[2 * j].y), float(f.drift[2 * j + 1].x),
                          float(f.drift[2 * j + 1].y)}};
    u.row[31] = {{float(f.zoom), float(f.warp), float(frequency), float(tension)}};
    u.row[32] = {{float(f.brightness), float(middleShade), 1.0f, 0}};
    return u;
}

// Built on the first call and shared afterwards, so the reference stays valid until the program
// ends.
const Uniforms& off() {
    static const Uniforms zero{};
    return zero;
}

// ---- fade -------------------------------------------------------------------------------

namespace {
// Expects e within 0 to 1, which both callers ensure. 0.25 gives 0.0625 and 0.75 gives 0.9375.
double easedFade(double e) {
    if (e < 0.5) return 4 * e * e * e;
    double u = 2 - 2 * e;
    return 1 - u * u * u / 2;
}
}  // namespace

// A start of minus infinity means that no fade is under way. The copy into from must happen before
// the move empties the argument, so from has to be declared ahead of to.
Fade::Fade(std::vector<Lab> colours) : from(colours), to(std::move(colours)), start(-std::numeric_limits<double>::infinity()) {}

double Fade::progress(double now) const {
    if (!std::isfinite(start)) return 1;
    double e = (now - start) / duration;
    if (std::isnan(e)) return 1;
    if (e <= 0) return 0;
    return easedFade(std::min(e, 1.0));
}

bool Fade::isRunning(double now) const {
    if (!std::isfinite(start)) return false;
    double e = (now - start) / duration;
    if (std::isnan(e)) return false;
    // A clock at or before the start counts as running, so the caller keeps drawing until the fade
    // has really passed.
    if (e <= 0) return true;
    return easedFade(std::min(e, 1.0)) < 1;
}

std::vector<Lab> Fade::colours(double now) const {
    if (std::isfinite(start)) {
        double x = progress(now);
        // Colours are blended pairwise, which needs equal counts; otherwise the target is returned
        // directly.
        if (x < 1 && from.size() == to.size()) {
            std::vector<Lab> out;
            out.reserve(to.size());
            for (std::size_t i = 0; i < to.size(); ++i) out.push_back(from[i].mixed(to[i], x));
            return out;
        }
    }
    return to;
}

void Fade::change(const std::vector<Lab>& next, double now) {
    // Repeating the current target does nothing, so a fade already heading there is not restarted.
    if (next == to) return;
    if (next.size() == to.size()) {
        // The mix visible at this moment becomes the new starting point, so a change in mid-fade
        // does not jump. It must be computed before to and start are overwritten, since colours()
        // reads both.
        from = colours(now);
        to = next;
        start = now;
    } else {
        // Sets of different size cannot be paired, so the new one takes over at once without a
        // fade.
        from = next;
        to = next;
        start = -std::numeric_limits<double>::infinity();
    }
}

}  // namespace FlowGradient
}  // namespace tolvin
