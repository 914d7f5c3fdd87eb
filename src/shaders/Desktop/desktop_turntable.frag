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

    const vec2 centre = vec2(-38.0, 0.0);
    float platter = cover(length(q - centre) - 104.0, px);
    c = over(paint(u.body.rgb * 0.45, platter), c);
    // The accent's glow around the platter while the song plays.
    float ring = abs(length(q - centre) - 102.0);
    c = over(paint(u.accent.rgb, 0.55 * u.glow * exp(-ring / 2.0) * platter), c);
    c = over(record(q, centre, 98.0, 36.0, px), c);

    // The tonearm: from the pivot towards a point on the record's groove.
    const vec2 pivot = vec2(112.0, 78.0);
    const float arm = 130.0;
    vec2 toCentre = centre - pivot;
    float reach = mix(92.0, 46.0, clamp(u.groove, 0.0, 1.0));
    float dist = length(toCentre);
    // The arm's direction on the record by the law of cosines, turned from the centre's direction
    // without trigonometry; between rest and play it swings along the arc between the two.
    float cosPhi = clamp((arm * arm + dist * dist - reach * reach) / (2.0 * arm * dist), -1.0, 1.0);
    float sinPhi = sqrt(1.0 - cosPhi * cosPhi);
    vec2 n = toCentre / dist;
    vec2 playDir = vec2(n.x * cosPhi - n.y * sinPhi, n.x * sinPhi + n.y * cosPhi);
    const vec2 restDir = vec2(-0.0871557, -0.9961947);  // 95 degrees below the horizontal
    vec2 dir = normalize(mix(restDir, playDir, clamp(u.swing, 0.0, 1.0)));
    vec2 needle = pivot + arm * dir;
    vec2 back = pivot - 24.0 * dir;
    float raised = clamp(u.lift, 0.0, 1.0);
    vec2 shadowShift = vec2(2.0, -3.0) * (1.0 + 2.5 * raised);
    float armShadow = cover(segmentDistance(q - shadowShift, back, needle) - 3.0, px);
    c = over(vec4(0.0, 0.0, 0.0, 0.28 * armShadow), c);
    float base = cover(length(q - pivot) - 15.0, px);
    c = over(paint(mix(u.body.rgb, vec3(0.85), 0.45), base), c);
    float rod = cover(segmentDistance(q, back, needle) - 2.4, px);
    vec3 metal = mix(vec3(0.72, 0.73, 0.76), vec3(0.92), raised * 0.5);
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
    vec3 lamp = mix(u.body.rgb * 0.6, u.accent.rgb, clamp(u.glow, 0.0, 1.0));
    c = over(paint(lamp, bulb), c);
    c = over(paint(u.accent.rgb, 0.5 * u.glow * exp(-max(length(q - led) - 4.0, 0.0) / 3.0) * plinth), c);

    colour = finish(c);
}
