// The screen glow: a band of light along the edges of a picture, shaded from one record
// (GlowUniforms, core/Rendering/GlowUniforms.h, the same layout). Positions are pixels with row 0
// at the top; the output is premultiplied and transparent beyond `band` of the edges.
#include "Bindings.glsl"

struct GlowUniforms {
    vec4 colorA;
    vec4 colorB;
    vec4 backdrop;
    vec2 size;
    vec2 notch;
    float scale;
    float cornerRadius;
    float time;
    float diduv;
    float level;
    float presence;
    float thickness;
    float brightness;
    float motion;
    int style;
    float band;
    float topBand;
    float bottom;
    vec4 keepOut;  // x0, y0, x1, y1; zero: none
    vec4 runner;   // head, perimeter, line width, energy
    vec4 runner2;  // tail, spread, base, swell
};

const float glowPi = 3.14159265;

// Distance inside a rounded rectangle from its edge (0 on and outside it).
float glowInside(vec2 p, vec2 size, float radius) {
    float r = clamp(radius, 0.0, 0.5 * min(size.x, size.y));
    vec2 q = abs(p - 0.5 * size) - (0.5 * size - vec2(r));
    float signedDistance = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - r;
    return max(-signedDistance, 0.0);
}

// Distance from the notch at the top's centre; without one, farther than any pixel.
float glowNotchDistance(GlowUniforms u, vec2 p, vec2 size) {
    if (!(u.notch.x > 0.0 && u.notch.y > 0.0)) return 3.0e38;
    vec2 half_ = 0.5 * u.notch;
    vec2 q = abs(p - vec2(0.5 * size.x, half_.y)) - half_;
    return max(length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0), 0.0);
}

// A soft fall from 1 at the edge to exactly 0 at `width`, flat where it ends (no visible rim).
// `x` is the distance over the width.
float glowFalloffAt(float x) {
    float k = 1.0 - clamp(x, 0.0, 1.0);
    return k * k * k * (0.55 + 0.45 * k);
}
float glowPerWidth(float width) { return 1.0 / max(width, 1e-3); }

// How deep from the edges a style's light can show, in pixels: past it every pixel would store
// as transparent (under half a step of 8 bits), so it is left to the clear rather than shaded.
// Bounds: each edge's falloff is at most (1 - d / width)^3, four edges at most add up, and the
// strength is the fragment's own with the keep-out (which only dims) left out. Past the corner
// radius a pixel's distance from the rounded edge is its distance from the straight ones.
// For the runner `along` bounds its light along the path (1 at its head).
float glowReachAlong(GlowUniforms u, float along) {
    float pulse = clamp(u.diduv, 0.0, 1.5);
    float strength = u.brightness * min(u.presence, 1.0) * (0.62 + 0.38 * pulse + 0.2 * clamp(u.level, 0.0, 1.0));
    if (u.bottom > 0.0) strength *= max(u.bottom, 1.0);
    if (!(strength < 1e6)) return u.band;  // not a number, or no bound worth taking
    if (!(strength > 0.0) || !(u.presence > 0.0)) return 0.0;
    float width;
    if (u.style == 0) width = u.band * (0.72 + 0.28 * min(pulse, 1.0));
    else if (u.style == 1 || u.style == 2) width = u.band * (0.8 + 0.2 * min(pulse, 1.0));
    float quarterStep = 0.25 / 255.0;
    if (u.style != 0 && u.style != 1 && u.style != 2) {
        // The runner: the line and the base fall off across `line`, the halo as e^(-d / spread)
        // within the band. Both only fall with depth, so halving finds where their sum stays
        // under a quarter step; not a number keeps the band.
        float line = max(u.runner.z, 1.0), spread = max(u.runner2.y, 1.0);
        float lineShare = abs(0.55 + 0.65 * u.runner.w) * along, haloShare = 0.45 + 0.35 * clamp(u.runner2.w, 0.0, 1.0);
        float near = 0.0, far = max(u.band, 0.0);
        for (int i = 0; i < 24; ++i) {
            float d = 0.5 * (near + far);
            float light = (lineShare + abs(u.runner2.z)) * glowFalloffAt(d / line) +
                          lineShare * haloShare * exp(-d / spread) * glowFalloffAt(d * glowPerWidth(u.band));
            if (strength * light < quarterStep) far = d;
            else near = d;
        }
        return min(max(far, u.cornerRadius) + 1.0, u.band);
    }
    float k = pow(quarterStep / (4.0 * strength), 1.0 / 3.0);
    float reach = width * (1.0 - min(k, 1.0));
    // The edges' thin bright rim, 0.3 e^(-d / (0.05 width)), under a quarter step too.
    if (u.style == 2)
        reach = max(max(reach, 0.05 * max(width, 1.0) * log(max(0.3 * strength / quarterStep, 1.0))), u.cornerRadius);
    return min(reach + 1.0, u.band);  // a pixel of margin for the rasteriser's centres
}

float glowReach(GlowUniforms u) { return glowReachAlong(u, 1.0); }

// Away from its head and tail the runner's light along the path is at most this.
const float glowRunnerFaint = 1.0 / 64.0;

// The rectangle (x0, y0, x1, y1) that holds every pixel where the runner's light along the path
// can be above glowRunnerFaint: the strips of depth `band` (the top's `topBand`) beside the stretch
// of the path from the tail's end to where e^(2 behind / spread) falls under it, widened by the
// corner squares (`line`), whose pixels take their place on the path from either edge. The whole
// picture when the stretch is half the path or more, or not a number.
vec4 glowRunnerBox(GlowUniforms u, vec2 size) {
    float W = size.x, H = size.y, P = max(u.runner.y, 1.0), r = max(u.runner.z, 1.0);
    float depth = max(u.band, 0.0), topDepth = max(u.topBand, depth);
    float tail = max(u.runner2.x, 1.0), ahead = 0.5 * max(u.runner2.y, 1.0) * log(1.0 / glowRunnerFaint);
    float from = u.runner.x - tail, to = u.runner.x + ahead;
    if (!(to - from < 0.5 * P)) return vec4(0.0, 0.0, W, H);
    vec4 box = vec4(W, H, 0.0, 0.0);
    for (int k = -1; k <= 1; ++k) {
        float a = from + float(k) * P - r, b = to + float(k) * P + r;
        // Top (x = s), right (y = s - W), bottom (x = W - (s - W - H)), left (y = H - (s - 2W - H)).
        float lo = max(a, 0.0), hi = min(b, W);
        if (lo <= hi) box = vec4(min(box.xy, vec2(lo, 0.0)), max(box.zw, vec2(hi, topDepth)));
        lo = max(a - W, 0.0), hi = min(b - W, H);
        if (lo <= hi) box = vec4(min(box.xy, vec2(W - depth, lo)), max(box.zw, vec2(W, hi)));
        lo = max(a - W - H, 0.0), hi = min(b - W - H, W);
        if (lo <= hi) box = vec4(min(box.xy, vec2(W - hi, H - depth)), max(box.zw, vec2(W - lo, H)));
        lo = max(a - 2.0 * W - H, 0.0), hi = min(b - 2.0 * W - H, H);
        if (lo <= hi) box = vec4(min(box.xy, vec2(0.0, H - hi)), max(box.zw, vec2(depth, H - lo)));
    }
    return box;
}

// Light from each straight edge combined as independent sources: no crease along the diagonals.
// `top` is the distance from the top edge (or the notch, when nearer), `inside` from the rounded
// screen's edge, `perWidth` 1 / the band's width.
float glowEdges(GlowUniforms u, vec2 p, vec2 size, float top, float inside, float perWidth) {
    float dark = (1.0 - glowFalloffAt(p.x * perWidth)) * (1.0 - glowFalloffAt((size.x - p.x) * perWidth)) *
                 (1.0 - glowFalloffAt(top * perWidth)) * (1.0 - glowFalloffAt((size.y - p.y) * perWidth));
    // Rounded screen corners: nothing beyond the rounded edge.
    float outside = inside > 0.0 || u.cornerRadius <= 0.0 ? 1.0 : 0.0;
    return (1.0 - dark) * outside;
}

// The path parameter of p on the rectangle's border (clockwise on screen from the top-left corner),
// with corner squares of size r. Each corner's mapping is worked out once, from the corner's own
// lengths: the driver would otherwise work out all four for every pixel.
float glowCorner(float a, float b, float r) {
    float u = max(r - a, 0.0), v = max(r - b, 0.0);
    bool first = a < b;
    float q = r * (first ? v : u) / max(first ? u : v, 0.001);
    return first ? r - q : q - r;
}
float glowPathParam(vec2 p, vec2 size, float r) {
    float w = size.x, h = size.y;
    bool right = p.x > w - r, left = p.x < r, top = p.y < r, bottom = p.y > h - r;
    // The corner squares in the order they are tested: top-right, bottom-right, bottom-left, top-left.
    vec3 corner = right && top ? vec3(w, w - p.x, p.y)
                  : right && bottom ? vec3(w + h, h - p.y, w - p.x)
                  : left && bottom ? vec3(2.0 * w + h, p.x, h - p.y)
                                   : vec3(0.0, p.y, p.x);
    if ((right || left) && (top || bottom)) {
        float s = corner.x + glowCorner(corner.y, corner.z, r);
        return s < 0.0 ? s + 2.0 * (w + h) : s;
    }
    float m = min(min(p.y, w - p.x), min(h - p.y, p.x));
    if (m == p.y) return p.x;
    if (m == w - p.x) return w + p.y;
    if (m == h - p.y) return (w + h) + (w - p.x);
    return (2.0 * w + h) + (h - p.y);
}

// What the shading of a frame needs that is the same for every pixel, worked out per vertex and
// handed on unchanged: the driver would otherwise work it out again for every pixel.
struct GlowConstants {
    vec4 light;   // strength before the bottom's share and the keep-out, white share, white rate, 1 / height
    vec4 sides;   // 1 / width (sides), its colours' phase, 1 / width (corners, edges), the corners' colour swing
    vec4 edges;   // rim rate, sine and cosine of the colours' phase, 1 / the keep-out's soft edge
    vec4 runner;  // 1 / tail, rate ahead of the head, halo rate, 1 / line width
    vec4 runner2; // line's share (0.55 + 0.65 energy), halo's share (0.45 + 0.35 swell), 1 / band, unused
};
// The record follows the constants among the fragments' flat inputs, as its eleven 16-byte rows
// of bits: as a struct each of its numbers would take a location of its own (21, where a device
// need offer only 16 in all), and integers pass through unchanged.
#define GLOW_RECORD_LOCATION 5
#define GLOW_RECORD_ROWS 11

void glowPack(GlowUniforms u, out uvec4 rows[GLOW_RECORD_ROWS]) {
    rows[0] = floatBitsToUint(u.colorA);
    rows[1] = floatBitsToUint(u.colorB);
    rows[2] = floatBitsToUint(u.backdrop);
    rows[3] = floatBitsToUint(vec4(u.size, u.notch));
    rows[4] = floatBitsToUint(vec4(u.scale, u.cornerRadius, u.time, u.diduv));
    rows[5] = floatBitsToUint(vec4(u.level, u.presence, u.thickness, u.brightness));
    rows[6] = uvec4(floatBitsToUint(u.motion), uint(u.style), floatBitsToUint(u.band), floatBitsToUint(u.topBand));
    rows[7] = uvec4(floatBitsToUint(u.bottom), 0u, 0u, 0u);
    rows[8] = floatBitsToUint(u.keepOut);
    rows[9] = floatBitsToUint(u.runner);
    rows[10] = floatBitsToUint(u.runner2);
}

GlowUniforms glowUnpack(uvec4 rows[GLOW_RECORD_ROWS]) {
    GlowUniforms u;
    u.colorA = uintBitsToFloat(rows[0]);
    u.colorB = uintBitsToFloat(rows[1]);
    u.backdrop = uintBitsToFloat(rows[2]);
    vec4 r3 = uintBitsToFloat(rows[3]), r4 = uintBitsToFloat(rows[4]), r5 = uintBitsToFloat(rows[5]);
    vec4 r6 = uintBitsToFloat(rows[6]);
    u.size = r3.xy;
    u.notch = r3.zw;
    u.scale = r4.x;
    u.cornerRadius = r4.y;
    u.time = r4.z;
    u.diduv = r4.w;
    u.level = r5.x;
    u.presence = r5.y;
    u.thickness = r5.z;
    u.brightness = r5.w;
    u.motion = r6.x;
    u.style = int(rows[6].y);
    u.band = r6.z;
    u.topBand = r6.w;
    u.bottom = uintBitsToFloat(rows[7].x);
    u.keepOut = uintBitsToFloat(rows[8]);
    u.runner = uintBitsToFloat(rows[9]);
    u.runner2 = uintBitsToFloat(rows[10]);
    return u;
}

const float glowLog2e = 1.44269504;

GlowConstants glowConstants(GlowUniforms u) {
    GlowConstants c;
    float pulse = clamp(u.diduv, 0.0, 1.5);
    float level = clamp(u.level, 0.0, 1.0);
    float motion = clamp(u.motion, 0.0, 1.0);
    float t = u.time;
    float wide = u.band * (0.8 + 0.2 * min(pulse, 1.0));
    float strength = u.brightness * min(u.presence, 1.0) * (0.62 + 0.38 * pulse + 0.2 * level);
    c.light = vec4(strength, 0.2 * clamp(pulse, 0.0, 1.0), -glowLog2e / max(0.05 * u.band, 1.0),
                   1.0 / max(u.size.y, 1.0));
    c.sides = vec4(glowPerWidth(u.band * (0.72 + 0.28 * min(pulse, 1.0))), t * (0.3 + 0.6 * motion), glowPerWidth(wide),
                   0.15 * sin(t * (0.25 + 0.5 * motion)));
    float phase = t * (0.2 + 0.5 * motion);
    c.edges = vec4(-glowLog2e / max(0.05 * wide, 1.0), sin(phase), cos(phase), 1.0 / (12.0 * max(u.scale, 1.0)));
    float tail = max(u.runner2.x, 1.0), spread = max(u.runner2.y, 1.0);
    c.runner = vec4(1.0 / tail, glowLog2e / (0.5 * spread), -glowLog2e / spread, 1.0 / max(u.runner.z, 1.0));
    c.runner2 = vec4(0.55 + 0.65 * u.runner.w, 0.45 + 0.35 * clamp(u.runner2.w, 0.0, 1.0), glowPerWidth(u.band), 0.0);
    return c;
}

// Which of the edges style's pieces a pixel lies in (`glowPiece`): anywhere; the top's middle,
// where only the top edge (or the notch) is near enough to light it; the middles of the other
// three sides, where only their own edge is and the notch is farther than it. The vertex function
// cuts those pieces where that holds; the record has no keep-out and no bottom share there.
const int glowAnyPiece = 0;
const int glowTopPiece = 1;
const int glowSidePiece = 2;

// `style` is the record's, or the one a pipeline was specialised for; `piece` as above.
vec4 glowShade(GlowUniforms u, GlowConstants c, vec2 p, int style, int piece) {
    if (!(u.presence > 0.0)) return vec4(0.0);
    vec2 size = max(u.size, vec2(1.0));
    float amount = 0.0;
    float mixing = 0.0;  // 0: colorA, 1: colorB
    bool middle = style == 2 && piece != glowAnyPiece;
    // Away from the rounded corners the distance inside is the nearest straight edge's.
    float inside = middle ? min(min(p.x, size.x - p.x), min(p.y, size.y - p.y)) : glowInside(p, size, u.cornerRadius);
    float fromNotch = middle && piece != glowTopPiece ? 3.0e38 : glowNotchDistance(u, p, size);
    float edge = min(inside, fromNotch);

    if (middle) {  // edges, where one edge alone lights: the other three factors are exactly 1
        precise float lit = 1.0 - (1.0 - glowFalloffAt((piece == glowTopPiece ? min(p.y, fromNotch) : inside) * c.sides.z));
        amount = lit + 0.3 * exp2(edge * c.edges.x);
        vec2 fromCentre = p - 0.5 * size;
        float r2 = dot(fromCentre, fromCentre);
        float turned = r2 > 0.0 ? (fromCentre.y * c.edges.z + fromCentre.x * c.edges.y) * inversesqrt(r2) : c.edges.y;
        mixing = 0.5 + 0.5 * turned;
    } else if (style == 0) {  // sides: two lines down the left and right edges
        float d = min(p.x, size.x - p.x);
        float along = p.y * c.light.w;
        float ends = pow(sin(glowPi * clamp(along, 0.0, 1.0)), 0.4);
        amount = glowFalloffAt(d * c.sides.x) * ends;
        mixing = 0.5 + 0.5 * sin(2.0 * glowPi * along + c.sides.y);
    } else if (style == 1) {  // corners: light spreading out of the four corners
        vec2 corner = vec2(p.x < 0.5 * size.x ? 0.0 : size.x, p.y < 0.5 * size.y ? 0.0 : size.y);
        float d = length(p - corner);
        amount = glowFalloffAt(d * c.sides.z);
        bool diagonal = (corner.x == 0.0) == (corner.y == 0.0);
        mixing = (diagonal ? 0.15 : 0.85) + c.sides.w;
    } else if (style == 2) {  // edges: along every edge, round the notch
        amount = glowEdges(u, p, size, min(p.y, fromNotch), inside, c.sides.z) + 0.3 * exp2(edge * c.edges.x);
        // The colours turn with the angle about the centre: sin(angle + phase), from the angle's
        // sine and cosine.
        vec2 fromCentre = p - 0.5 * size;
        float r2 = dot(fromCentre, fromCentre);
        float turned = r2 > 0.0 ? (fromCentre.y * c.edges.z + fromCentre.x * c.edges.y) * inversesqrt(r2) : c.edges.y;
        mixing = 0.5 + 0.5 * turned;
    } else {  // runner: a line of light travelling clockwise round the border
        float head = u.runner.x, perimeter = max(u.runner.y, 1.0), line = max(u.runner.z, 1.0);
        float s = glowPathParam(p, size, line);
        float behind = (head - s) - perimeter * floor((head - s) / perimeter + 0.5);
        // Behind the head (1 - behind / tail)^1.6, ahead of it e^(2 behind / spread): one power of two.
        float fading = 1.0 - behind * c.runner.x;
        float power = behind >= 0.0 ? 1.6 * log2(max(fading, 1e-30)) : behind * c.runner.y;
        float along = behind >= 0.0 && fading <= 0.0 ? 0.0 : exp2(power);
        float across = glowFalloffAt(edge * c.runner.w);
        float halo = exp2(edge * c.runner.z) * glowFalloffAt(edge * c.runner2.z) * c.runner2.y;
        amount = c.runner2.x * along * (across + halo) + u.runner2.z * across;
        mixing = clamp(behind * c.runner.x, 0.0, 1.0);
    }

    float strength = c.light.x;
    if (!middle && u.bottom > 0.0) strength *= mix(1.0, u.bottom, clamp(2.0 * p.y * c.light.w - 1.0, 0.0, 1.0));
    if (!middle && u.keepOut.z > u.keepOut.x && u.keepOut.w > u.keepOut.y) {
        vec2 outside = max(max(u.keepOut.xy - p, p - u.keepOut.zw), vec2(0.0));
        float k = clamp(length(outside) * c.edges.w, 0.0, 1.0);
        strength *= k * k * (3.0 - 2.0 * k);
    }
    float alpha = clamp(amount * strength, 0.0, 1.0);
    vec3 rgb = mix(u.colorA.rgb, u.colorB.rgb, clamp(mixing, 0.0, 1.0));
    rgb = mix(rgb, vec3(1.0), c.light.y * exp2(edge * c.light.z));
    return vec4(clamp(rgb, 0.0, 1.0) * alpha, alpha);
}
