// The desktop scene's shading: a turntable, a record sleeve and a halo drawn from one record of
// 40 floats (shaders/Desktop.h) and two covers. Everything is in points around the object's
// centre, y up; colours stay sRGB-encoded and the output is premultiplied, clear outside the
// object (and its soft shadow or halo, which fade out well inside the margin).
#include "Bindings.glsl"

#include "DesktopRecord.glsl"

// The record reaches the fragments as flat inputs that desktop_vertex reads from the fragment
// bytes once per vertex: on lavapipe a fragment function's buffer reads run
// lane by lane, and they were most of a frame.
layout(location = 0) flat in vec4 frameRecord[10];
// What desktop_vertex works out from the record alone: the label's turn (cos, sin), the
// tonearm (direction, needle; counterweight, shadow shift; metal, raised; lamp), the halo's flow
// directions and the sine and cosine of its beat.
layout(location = 10) flat in vec4 derived[7];
DesktopSceneUniforms u;

// Called first in every fragment function.
void readRecord() {
    u.size = frameRecord[0].xy;
    u.scale = frameRecord[0].z;
    u.zero0 = frameRecord[0].w;
    u.turn = frameRecord[1].x;
    u.swing = frameRecord[1].y;
    u.lift = frameRecord[1].z;
    u.groove = frameRecord[1].w;
    u.slide = frameRecord[2].x;
    u.energy = frameRecord[2].y;
    u.phase = frameRecord[2].z;
    u.glow = frameRecord[2].w;
    u.appear = frameRecord[3].x;
    u.hasArt = frameRecord[3].y;
    u.margin = frameRecord[3].z;
    u.zero1 = frameRecord[3].w;
    u.body = frameRecord[4];
    u.accent = frameRecord[5];
    u.aura0 = frameRecord[6];
    u.aura1 = frameRecord[7];
    u.aura2 = frameRecord[8];
    u.fade = frameRecord[9].x;
    u.outgoingHasArt = frameRecord[9].y;
    u.zero2 = frameRecord[9].zw;
}

layout(binding = FRAGMENT_TEXTURE(0)) uniform texture2D art;
layout(binding = FRAGMENT_TEXTURE(1)) uniform texture2D outgoingArt;
layout(binding = FRAGMENT_SAMPLER(0)) uniform sampler filtering;
layout(location = 0) out vec4 colour;

// 0: the pipeline draws everything but the turntable's label, which a pipeline with the default
// draws in its own small quad: lavapipe samples the covers in every pixel it shades, whichever
// branch the pixel takes.
layout(constant_id = 0) const int drawsLabel = 1;


// The point this pixel stands for, around the object's centre (y up), with the entrance's scale
// taken out, and the size of one pixel there.
struct Place {
    vec2 q;
    float px;
};

Place place() {
    float s = mix(0.6, 1.0, clamp(u.appear, 0.0, 1.2));
    vec2 p = gl_FragCoord.xy / max(u.scale, 0.5);
    vec2 q = vec2(p.x - u.size.x * 0.5, u.size.y * 0.5 - p.y) / max(s, 0.05);
    return Place(q, 1.0 / (max(u.scale, 0.5) * max(s, 0.05)));
}

float boxDistance(vec2 q, vec2 half_, float radius) {
    vec2 d = abs(q) - half_ + radius;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - radius;
}

float segmentDistance(vec2 q, vec2 a, vec2 b) {
    vec2 pa = q - a, ba = b - a;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-6), 0.0, 1.0);
    return length(pa - ba * h);
}

// Coverage of a shape from its signed distance, antialiased over one pixel.
float cover(float d, float px) { return clamp(0.5 - d / px, 0.0, 1.0); }

// Premultiplied `top` over premultiplied `under`.
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }
vec4 paint(vec3 rgb, float a) { return vec4(rgb * a, a); }

// The cover at uv (0...1, row 0 at the top), crossfaded from the outgoing one; premultiplied.
vec4 coverAt(vec2 uv) {
    vec2 c = clamp(uv, 0.0, 1.0);
    vec4 now = texture(sampler2D(art, filtering), c);
    if (u.fade >= 1.0) return now;
    vec4 before = texture(sampler2D(outgoingArt, filtering), c);
    return mix(before, now, clamp(u.fade, 0.0, 1.0));
}

// `q` turned by the record's turn.
vec2 turnedWithRecord(vec2 q) {
    float c = derived[0].x, s = derived[0].y;
    return vec2(c * q.x - s * q.y, s * q.x + c * q.y);
}

// A record of radius `r` at `centre`, turned by `turn`, its label the cover; premultiplied.
vec4 record(vec2 q, vec2 centre, float r, float labelRadius, float px) {
    vec2 d = q - centre;
    float dist = length(d);
    float a = cover(dist - r, px);
    if (a <= 0.0) return vec4(0.0);
    // Grooves, a sheen that stays put while the record turns under it, a lighter run-out.
    float grooves = 0.5 + 0.5 * sin(dist * 2.6);
    vec3 vinyl = vec3(0.055, 0.055, 0.065) + 0.018 * grooves;
    float along = abs(dot(d, vec2(0.6967, 0.7174))) / max(dist, 1e-3);  // |cos| against a fixed light
    float a2 = along * along, a4 = a2 * a2, a8 = a4 * a4;
    float sheen = a8 * a4 * a2 * smoothstep(labelRadius + 4.0, labelRadius + 14.0, dist) * smoothstep(r, r - 8.0, dist);
    vinyl += 0.16 * sheen;
    vinyl += 0.04 * smoothstep(labelRadius + 2.0, labelRadius, dist);
    vec4 c = paint(vinyl, a);
    // The label: the cover, turning with the record.
    float la = cover(dist - labelRadius, px);
    if (drawsLabel != 0 && la > 0.0) {
        vec2 turned = turnedWithRecord(d);
        vec2 uv = vec2(turned.x, -turned.y) / (2.0 * labelRadius) + 0.5;
        vec4 label = coverAt(uv);
        // A faint mark at the label's edge shows the turning even on a plain cover.
        float across = turned.x > 0.0 ? abs(turned.y) / max(dist, 1e-3) : 1.0;
        float mark = smoothstep(0.08, 0.0, across) * smoothstep(labelRadius - 9.0, labelRadius - 5.0, dist);
        label.rgb = mix(label.rgb, vec3(label.a), 0.35 * mark);
        c = over(label * la, c);
    }
    float hole = cover(dist - 2.5, px);
    c = over(paint(vec3(0.82, 0.82, 0.85), hole), c);
    return c;
}

// A soft shadow under a box, clear a few points out.
vec4 shadowUnder(vec2 q, vec2 half_, float radius) {
    float d = boxDistance(q - vec2(0.0, -5.0), half_, radius);
    float a = 0.32 * exp(-max(d, 0.0) / 5.0) * (d > 0.0 ? 1.0 : 1.0);
    return vec4(0.0, 0.0, 0.0, a);
}

vec4 finish(vec4 c) {
    float fadeIn = clamp(u.appear, 0.0, 1.0);
    return c * fadeIn;
}
