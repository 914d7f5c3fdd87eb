#version 450
#extension GL_GOOGLE_include_directive : require
#include "Desktop.glsl"

// A turntable 300 x 232: the plinth in the body colour, the record turning on its platter with
// the cover as its label, a tonearm that swings in when the song plays (raised while it travels,
// then moving inwards with the song), a light in the accent colour.
void main() {
    readRecord();
    Place at = place();
    vec2 q = at.q;
    float px = at.px;
    const vec2 half_ = vec2(150.0, 116.0);
    // Nothing beyond the shadow's reach.
    if (boxDistance(q, half_, 16.0) > 30.0) {
        colour = vec4(0.0);
        return;
    }
    vec4 c = shadowUnder(q, half_, 16.0);

    float plinth = cover(boxDistance(q, half_, 16.0), px);
    if (plinth > 0.0) {
        vec3 body = u.body.rgb;
        vec3 top = mix(body, vec3(1.0), 0.10), bottom = body * 0.78;
        vec3 wood = mix(bottom, top, clamp(q.y / (2.0 * half_.y) + 0.5, 0.0, 1.0));
        float rim = smoothstep(-3.0, 0.0, boxDistance(q, half_, 16.0));
        wood = mix(wood, mix(body, vec3(1.0), 0.3), 0.5 * rim);
        c = over(paint(wood, plinth), c);
    }

    const vec2 centre = turntableRecordCentre;
    float platter = cover(length(q - centre) - 104.0, px);
    c = over(paint(u.body.rgb * 0.45, platter), c);
    // The accent's glow around the platter while the song plays.
    float ring = abs(length(q - centre) - 102.0);
    c = over(paint(u.accent.rgb, 0.55 * u.glow * exp(-ring / 2.0) * platter), c);
    c = over(record(q, centre, 98.0, turntableLabelRadius, px), c);

    // The tonearm, as desktop_vertex placed it.
    const vec2 pivot = vec2(112.0, 78.0);
    vec2 dir = derived[1].xy, needle = derived[1].zw;
    vec2 back = derived[2].xy, shadowShift = derived[2].zw;
    vec3 metal = derived[3].rgb;
    float armShadow = cover(segmentDistance(q - shadowShift, back, needle) - 3.0, px);
    c = over(vec4(0.0, 0.0, 0.0, 0.28 * armShadow), c);
    float base = cover(length(q - pivot) - 15.0, px);
    c = over(paint(mix(u.body.rgb, vec3(0.85), 0.45), base), c);
    float rod = cover(segmentDistance(q, back, needle) - 2.4, px);
    c = over(paint(metal, rod), c);
    float weight = cover(length(q - back) - 6.5, px);
    c = over(paint(vec3(0.3, 0.3, 0.33), weight), c);
    vec2 rel = q - needle;
    vec2 head = vec2(dot(rel, dir), dot(rel, vec2(-dir.y, dir.x)));
    float shell = cover(boxDistance(head - vec2(-4.0, 0.0), vec2(9.0, 5.0), 2.0), px);
    c = over(paint(metal * 0.9, shell), c);

    // The light.
    vec2 led = vec2(128.0, -96.0);
    float bulb = cover(length(q - led) - 4.0, px);
    vec3 lamp = derived[4].rgb;
    c = over(paint(lamp, bulb), c);
    c = over(paint(u.accent.rgb, 0.5 * u.glow * exp(-max(length(q - led) - 4.0, 0.0) / 3.0) * plinth), c);

    colour = finish(c);
}
