#version 450
#extension GL_GOOGLE_include_directive : require
#include "Desktop.glsl"

// A record sleeve 196 x 196 with the cover on it, the record sliding out to the right (as far as
// the 300-point object reaches) while the song plays and turning once it is out.
void main() {
    readRecord();
    Place at = place();
    vec2 q = at.q;
    float px = at.px;
    const vec2 jacket = vec2(-52.0, 0.0);
    const vec2 half_ = vec2(98.0, 98.0);
    // Nothing beyond the object and its shadow.
    if (boxDistance(q, vec2(150.0, 98.0), 4.0) > 30.0) {
        colour = vec4(0.0);
        return;
    }
    vec4 c = shadowUnder(q - jacket, half_, 4.0);

    vec2 recordCentre = jacket + vec2(104.0 * clamp(u.slide, 0.0, 1.0), 0.0);
    float rimGlow = abs(length(q - recordCentre) - 94.0);
    c = over(paint(u.accent.rgb, 0.45 * u.glow * exp(-rimGlow / 2.0)), c);
    c = over(record(q, recordCentre, 94.0, 32.0, px), c);

    float d = boxDistance(q - jacket, half_, 4.0);
    float a = cover(d, px);
    if (a > 0.0) {
        vec2 uv = vec2(q.x - jacket.x, jacket.y - q.y) / (2.0 * half_.x) + 0.5;
        vec4 art = coverAt(uv);
        // The board of the sleeve shows at its edge, and a sheen crosses its face.
        float edge = smoothstep(-2.5, 0.0, d);
        vec3 rgb = art.a > 0.0 ? art.rgb / art.a : vec3(0.0);
        rgb = mix(rgb, mix(u.body.rgb, vec3(1.0), 0.35), edge * 0.6);
        float band = (uv.x + uv.y - 0.7) * 3.0;
        float sheen = 0.09 * exp(-band * band);
        rgb = mix(rgb, vec3(1.0), sheen);
        c = over(paint(rgb, a), c);
    }
    colour = finish(c);
}
