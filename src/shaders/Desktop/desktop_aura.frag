#version 450
#extension GL_GOOGLE_include_directive : require
#include "Desktop.glsl"

// The halo: the cover as a rounded square 184 x 184 (corner radius 20) in a soft ring of the
// palette's three colours that flows around it with the phase and breathes with the song; the
// ring fades out before the window's edge.
void main() {
    readRecord();
    Place at = place();
    vec2 q = at.q;
    float px = at.px;
    const vec2 half_ = vec2(92.0, 92.0);
    float d = boxDistance(q, half_, 20.0);

    float reachOut = max(u.margin, 1.0);
    if (d > 0.95 * reachOut) {
        colour = vec4(0.0);
        return;
    }
    vec4 c = vec4(0.0);
    if (d > -1.0) {
        // Directions instead of angles: cos(angle - a) is the dot product with a's direction.
        vec2 n = q / max(length(q), 1e-3);
        vec2 f0 = derived[5].xy, f1 = derived[5].zw, f2 = derived[6].xy;
        float w0 = 0.5 + 0.5 * dot(n, f0);
        float w1 = 0.5 + 0.5 * dot(n, f1);
        float w2 = 0.5 + 0.5 * dot(n, f2);
        vec3 tint = (u.aura0.rgb * w0 + u.aura1.rgb * w1 + u.aura2.rgb * w2) / max(w0 + w1 + w2, 1e-3);
        // sin(3 flow + 2 angle), from the double angle of n.
        vec2 twice = vec2(n.x * n.x - n.y * n.y, 2.0 * n.x * n.y);
        float wave = derived[6].z * twice.x + derived[6].w * twice.y;
        float breathe = 1.0 + 0.12 * clamp(u.energy, 0.0, 1.0) * wave;
        float strength = mix(0.45, 0.95, clamp(u.glow, 0.0, 1.0)) * breathe;
        float falloff = exp(-max(d, 0.0) / (0.28 * reachOut)) * (1.0 - smoothstep(0.5 * reachOut, 0.95 * reachOut, d));
        c = paint(tint, clamp(strength * falloff, 0.0, 1.0));
    }

    float a = cover(d, px);
    if (a > 0.0) {
        vec2 uv = vec2(q.x, -q.y) / (2.0 * half_.x) * (1.0 - 0.03 * clamp(u.swing, 0.0, 1.0)) + 0.5;
        vec4 art = coverAt(uv);
        vec3 rgb = art.a > 0.0 ? art.rgb / art.a : vec3(0.0);
        // A thin light edge in the accent colour.
        rgb = mix(rgb, mix(u.accent.rgb, vec3(1.0), 0.4), 0.5 * smoothstep(-2.0, 0.0, d));
        c = over(paint(rgb, a), c);
    }
    colour = finish(c);
}
