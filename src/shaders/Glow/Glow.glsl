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

// Distance from the edge, hugging the notch at the top's centre when there is one.
float glowEdgeDistance(GlowUniforms u, vec2 p) {
    float d = glowInside(p, u.size, u.cornerRadius);
    if (u.notch.x > 0.0 && u.notch.y > 0.0) {
        vec2 half_ = 0.5 * u.notch;
        vec2 q = abs(p - vec2(0.5 * u.size.x, half_.y)) - half_;
        float fromNotch = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0);
        d = min(d, max(fromNotch, 0.0));
    }
    return d;
}

// A soft fall from 1 at the edge to exactly 0 at `width`, flat where it ends (no visible rim).
float glowFalloff(float d, float width) {
    float x = clamp(d / max(width, 1e-3), 0.0, 1.0);
    float k = 1.0 - x;
    return k * k * k * (0.55 + 0.45 * k);
}

// How deep from the edges a style's light can show, in pixels: past it every pixel would store
// as transparent (under half a step of 8 bits), so it is left to the clear rather than shaded.
// Bounds: each edge's falloff is at most (1 - d / width)^3, four edges at most add up, and the
// strength is the fragment's own with the keep-out (which only dims) left out.
float glowReach(GlowUniforms u) {
    float pulse = clamp(u.diduv, 0.0, 1.5);
    float strength = u.brightness * min(u.presence, 1.0) * (0.62 + 0.38 * pulse + 0.2 * clamp(u.level, 0.0, 1.0));
    if (u.bottom > 0.0) strength *= max(u.bottom, 1.0);
    if (!(strength < 1e6)) return u.band;  // not a number, or no bound worth taking
    if (!(strength > 0.0) || !(u.presence > 0.0)) return 0.0;
    float width;
    if (u.style == 0) width = u.band * (0.72 + 0.28 * min(pulse, 1.0));
    else if (u.style == 1 || u.style == 2) width = u.band * (0.8 + 0.2 * min(pulse, 1.0));
    else return u.band;  // the runner's halo reaches the whole band
    float quarterStep = 0.25 / 255.0;
    float k = pow(quarterStep / (4.0 * strength), 1.0 / 3.0);
    float reach = width * (1.0 - min(k, 1.0));
    // The edges' thin bright rim, 0.3 e^(-d / (0.05 width)), under a quarter step too.
    // Past the corner radius a pixel's distance from the rounded edge is its distance from the
    // straight ones, which the bounds above use.
    if (u.style == 2)
        reach = max(max(reach, 0.05 * max(width, 1.0) * log(max(0.3 * strength / quarterStep, 1.0))), u.cornerRadius);
    return min(reach + 1.0, u.band);  // a pixel of margin for the rasteriser's centres
}

// Light from each straight edge combined as independent sources: no crease along the diagonals.
float glowEdges(GlowUniforms u, vec2 p, float width) {
    vec2 size = max(u.size, vec2(1.0));
    float top = p.y;
    if (u.notch.x > 0.0 && u.notch.y > 0.0) {
        vec2 half_ = 0.5 * u.notch;
        vec2 q = abs(p - vec2(0.5 * size.x, half_.y)) - half_;
        top = min(top, max(length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0), 0.0));
    }
    float dark = (1.0 - glowFalloff(p.x, width)) * (1.0 - glowFalloff(size.x - p.x, width)) *
                 (1.0 - glowFalloff(top, width)) * (1.0 - glowFalloff(size.y - p.y, width));
    // Rounded screen corners: nothing beyond the rounded edge.
    float outside = glowInside(p, size, u.cornerRadius) > 0.0 || u.cornerRadius <= 0.0 ? 1.0 : 0.0;
    return (1.0 - dark) * outside;
}

// The path parameter of p on the rectangle's border (clockwise on screen from the top-left corner),
// with corner squares of size r.
float glowCorner(float a, float b, float r) {
    float u = max(r - a, 0.0), v = max(r - b, 0.0);
    if (a < b) return r - r * v / max(u, 0.001);
    return r * u / max(v, 0.001) - r;
}
float glowPathParam(vec2 p, vec2 size, float r) {
    float w = size.x, h = size.y;
    if (p.x > w - r && p.y < r) return w + glowCorner(w - p.x, p.y, r);
    if (p.x > w - r && p.y > h - r) return (w + h) + glowCorner(h - p.y, w - p.x, r);
    if (p.x < r && p.y > h - r) return (2.0 * w + h) + glowCorner(p.x, h - p.y, r);
    if (p.x < r && p.y < r) {
        float s = glowCorner(p.y, p.x, r);
        return s < 0.0 ? s + 2.0 * (w + h) : s;
    }
    float m = min(min(p.y, w - p.x), min(h - p.y, p.x));
    if (m == p.y) return p.x;
    if (m == w - p.x) return w + p.y;
    if (m == h - p.y) return (w + h) + (w - p.x);
    return (2.0 * w + h) + (h - p.y);
}

// `style` is the record's, or the one a pipeline was specialised for.
vec4 glowShade(GlowUniforms u, vec2 p, int style) {
    if (!(u.presence > 0.0)) return vec4(0.0);
    vec2 size = max(u.size, vec2(1.0));
    float pulse = clamp(u.diduv, 0.0, 1.5);
    float level = clamp(u.level, 0.0, 1.0);
    float motion = clamp(u.motion, 0.0, 1.0);
    float t = u.time;
    float amount = 0.0;
    float mixing = 0.0;  // 0: colorA, 1: colorB
    float edge = glowEdgeDistance(u, p);

    if (style == 0) {  // sides: two lines down the left and right edges
        float d = min(p.x, size.x - p.x);
        float along = p.y / size.y;
        float ends = pow(sin(glowPi * clamp(along, 0.0, 1.0)), 0.4);
        float width = u.band * (0.72 + 0.28 * min(pulse, 1.0));
        amount = glowFalloff(d, width) * ends;
        mixing = 0.5 + 0.5 * sin(2.0 * glowPi * along + t * (0.3 + 0.6 * motion));
    } else if (style == 1) {  // corners: light spreading out of the four corners
        vec2 corner = vec2(p.x < 0.5 * size.x ? 0.0 : size.x, p.y < 0.5 * size.y ? 0.0 : size.y);
        float d = length(p - corner);
        float width = u.band * (0.8 + 0.2 * min(pulse, 1.0));
        amount = glowFalloff(d, width);
        bool diagonal = (corner.x == 0.0) == (corner.y == 0.0);
        mixing = (diagonal ? 0.15 : 0.85) + 0.15 * sin(t * (0.25 + 0.5 * motion));
    } else if (style == 2) {  // edges: along every edge, round the notch
        float width = u.band * (0.8 + 0.2 * min(pulse, 1.0));
        amount = glowEdges(u, p, width) + 0.3 * exp(-edge / max(0.05 * width, 1.0));
        float angle = atan(p.y - 0.5 * size.y, p.x - 0.5 * size.x);
        mixing = 0.5 + 0.5 * sin(angle + t * (0.2 + 0.5 * motion));
    } else {  // runner: a line of light travelling clockwise round the border
        float head = u.runner.x, perimeter = max(u.runner.y, 1.0), line = max(u.runner.z, 1.0);
        float energy = u.runner.w, tail = max(u.runner2.x, 1.0), spread = max(u.runner2.y, 1.0);
        float base = u.runner2.z, swell = clamp(u.runner2.w, 0.0, 1.0);
        float s = glowPathParam(p, size, line);
        float behind = (head - s) - perimeter * floor((head - s) / perimeter + 0.5);
        float along = behind >= 0.0 ? pow(max(1.0 - behind / tail, 0.0), 1.6) : exp(behind / (0.5 * spread));
        float across = glowFalloff(edge, line);
        float halo = exp(-edge / spread) * glowFalloff(edge, u.band) * (0.45 + 0.35 * swell);
        amount = (0.55 + 0.65 * energy) * along * (across + halo) + base * across;
        mixing = clamp(behind / tail, 0.0, 1.0);
    }

    float strength = u.brightness * min(u.presence, 1.0) * (0.62 + 0.38 * pulse + 0.2 * level);
    if (u.bottom > 0.0) strength *= mix(1.0, u.bottom, clamp(2.0 * p.y / size.y - 1.0, 0.0, 1.0));
    if (u.keepOut.z > u.keepOut.x && u.keepOut.w > u.keepOut.y) {
        vec2 outside = max(max(u.keepOut.xy - p, p - u.keepOut.zw), vec2(0.0));
        strength *= smoothstep(0.0, 12.0 * max(u.scale, 1.0), length(outside));
    }
    float alpha = clamp(amount * strength, 0.0, 1.0);
    vec3 rgb = mix(u.colorA.rgb, u.colorB.rgb, clamp(mixing, 0.0, 1.0));
    rgb = mix(rgb, vec3(1.0), 0.2 * clamp(pulse, 0.0, 1.0) * exp(-edge / max(0.05 * u.band, 1.0)));
    return vec4(clamp(rgb, 0.0, 1.0) * alpha, alpha);
}
