#pragma once
// A 2-D canvas over a Cairo image surface. User space is in points, origin top left,
// y down; the device has `scale` pixels per point.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

typedef struct _cairo cairo_t;

namespace platform {

class TextLayout;

struct GradientStop {
    Color color{};
    double location = 0;  // 0...1
};

struct Gradient {
    std::vector<GradientStop> stops;
    Gradient() = default;
    Gradient(std::vector<GradientStop> s) : stops(std::move(s)) {}
    // Colours spread evenly from 0 to 1.
    static Gradient evenly(const std::vector<Color>& colors);
};

// Points in the coordinates of the shape's own user space at draw time.
struct LinearGradient {
    Gradient gradient{};
    Point start{}, end{};
};
struct RadialGradient {
    Gradient gradient{};
    Point center{};
    double startRadius = 0, endRadius = 0;
};
// Colour runs around `center` from startAngle to endAngle (radians, clockwise on screen).
struct AngularGradient {
    Gradient gradient{};
    Point center{};
    double startAngle = 0, endAngle = 6.283185307179586;
};
// An image tiled or stretched over `rect`.
struct ImagePaint {
    ImageRef image{};
    Rect rect{};
};

using Paint = std::variant<Color, LinearGradient, RadialGradient, AngularGradient, ImagePaint>;

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash{};
    double dashPhase = 0;
};

enum class BlendMode {
    normal, multiply, screen, overlay, darken, lighten, colorDodge, colorBurn, softLight, hardLight,
    difference, exclusion, hue, saturation, color, luminosity,
    plusLighter,  // sum of premultiplied colours, clamped
    sourceAtop, destinationOver, destinationOut, destinationIn, sourceIn, sourceOut, copy, clear, xor_,
};

struct Shadow {
    Color color = Color(0, 0, 0, 0.33);
    double radius = 0;  // blur radius in points (standard deviation)
    Point offset{};
};

// Effects applied when a layer is composited onto what lies below.
struct LayerOptions {
    double opacity = 1;
    BlendMode blendMode = BlendMode::normal;
    double blurRadius = 0;         // Gaussian blur of the layer's content, points
    std::optional<Shadow> shadow = std::nullopt;  // drawn from the layer's alpha, below it
    bool opaqueBlur = false;       // blur edges sample clamped pixels instead of transparency
};

enum class ImageInterpolation { none, low, high };

class Canvas {
public:
    // A transparent canvas of size*scale pixels (rounded up, at least 1x1).
    Canvas(Size size, double scale = 1);
    Canvas(int pixelWidth, int pixelHeight, double scale);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return scale_; }
    Size size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

    // State: transform, clip, alpha, blend mode and shadow.
    void save();
    void restore();
    void translate(double dx, double dy);
    // A zero or non-finite scale is ignored (callers skip drawing a collapsed view).
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);  // singular matrices are ignored
    AffineTransform transform() const;  // user space -> points of the canvas
    void setTransform(const AffineTransform& t);

    void clip(const Path& path, FillRule rule = FillRule::nonZero);
    void clipToRect(const Rect& r);
    // Bounds of the current clip in user space.
    Rect clipBounds() const;

    // Applied to every following draw until restore().
    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);
    void setShadow(std::optional<Shadow> shadow);

    void fill(const Path& path, const Paint& paint, FillRule rule = FillRule::nonZero);
    void fillRect(const Rect& r, const Paint& paint) { fill(Path::rect(r), paint); }
    void stroke(const Path& path, const Paint& paint, const StrokeStyle& style = {});
    // Stroke drawn wholly inside the path's fill (a border that does not grow the shape).
    void strokeInside(const Path& path, const Paint& paint, const StrokeStyle& style = {});
    // Fill the whole clip area.
    void paint(const Paint& paint);
    // Erase to transparent (ignores alpha/blend state, honours clip). Over a clip of one
    // pixel-aligned rectangle outside any layer, the erasing waits for the next drawing: a
    // picture that writes every pixel of it takes its place (takePendingClear).
    void clear();
    // Whether a clear waits, unwritten, over exactly the current clip, and `x0`...`y1` (device
    // pixels, ends excluded) cover it; then it is taken and the caller writes every pixel of the
    // clip itself, as over transparent ones.
    bool takePendingClear(int x0, int y0, int x1, int y1);

    void drawImage(const Image& image, const Rect& dest, ImageInterpolation q = ImageInterpolation::high);
    // Only the part `source` (in the image's pixels) into `dest`.
    void drawImage(const Image& image, const Rect& source, const Rect& dest, ImageInterpolation q = ImageInterpolation::high);
    // An image used as an alpha mask, filled with `paint` (how symbols are tinted).
    void drawImageMask(const Image& mask, const Rect& dest, const Paint& paint);
    // Another canvas' pixels into `dest`, sampled nearest: one for one where `dest` spans them
    // at this canvas' scale, with no copy into an image first.
    void drawCanvas(const Canvas& source, const Rect& dest);
    // Text with its layout origin (top-left of the layout box) at `origin`.
    void drawText(const TextLayout& layout, Point origin, const Paint& paint);

    // Blurs what is already drawn under `path` (a material-like backdrop), with an optional
    // saturation change; radius in points.
    void drawBackdropBlur(const Path& path, double radius, double saturation = 1);

    // Opacity layers: everything until endLayer() is drawn into a transparent layer
    // that is composited with the options (opacity, blend mode, blur, shadow).
    void beginLayer(const LayerOptions& options = {});
    void endLayer();
    int layerDepth() const { return int(layers_.size()); }

    // Moves every pixel by (dx, dy) device pixels, as a scrolled picture moves; what moves in
    // from outside keeps the pixels it had (the caller draws it again). Ignores clip and transform.
    void shiftPixels(int dx, int dy);

    // Snapshot of the pixels (only meaningful outside any layer).
    ImageRef makeImage() const;
    // Brings `image`, an earlier snapshot of this canvas, up to date where `area` (points) may
    // have changed. The image is rewritten in place (with a new identity) when nobody else
    // holds it and its size matches; otherwise it is replaced by a whole new snapshot.
    void refreshImage(ImageRef& image, const Rect& area) const;
    // Unpremultiplied colour of the device pixel at (x, y); clear outside.
    Color pixelAt(int x, int y) const;
    // Colour at a point in the canvas' points (not user space).
    Color colorAt(Point p) const { return pixelAt(int(p.x * scale_), int(p.y * scale_)); }
    bool writePNG(const std::string& path) const;

    // The Cairo context, for code in this library (a waiting clear is done first).
    cairo_t* native() const {
        if (clearPending_) settleClear();
        return cr_;
    }

private:
    struct LayerRecord {
        LayerOptions options;
        std::size_t stateDepth;  // states_.size() right after the layer began
    };
    void applyPaint(const Paint& paint);
    // Does a waiting clear: before anything draws or reads the pixels.
    void settle() const {
        if (clearPending_) settleClear();
    }
    void settleClear() const;
    // The current clip in device pixels where it is one whole-pixel rectangle.
    bool deviceClipRect(int& x0, int& y0, int& x1, int& y1) const;
    void drawWithEffects(const std::function<void()>& draw);
    double scale_;
    cairo_t* cr_ = nullptr;
    struct State {
        double alpha = 1;
        BlendMode blend = BlendMode::normal;
        std::optional<Shadow> shadow;
        // The clip as whole device pixels (ends excluded) while it is one such rectangle: kept
        // here so that asking costs no allocation.
        bool clipBox = true;
        int clipX0 = 0, clipY0 = 0, clipX1 = 1 << 30, clipY1 = 1 << 30;
    };
    std::vector<State> states_;
    std::vector<LayerRecord> layers_;
    // A clear not yet done, over these device pixels (ends excluded).
    mutable bool clearPending_ = false;
    int pendingX0_ = 0, pendingY0_ = 0, pendingX1_ = 0, pendingY1_ = 0;
};

// Symbol masks scaled as they are drawn keep their resampled pixels (on by default); tests turn it
// off to draw the same masks directly and compare.
void setKeepsResampledMasks(bool on);

}  // namespace platform
