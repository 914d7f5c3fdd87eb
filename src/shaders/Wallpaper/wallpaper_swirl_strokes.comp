#version 450
#extension GL_GOOGLE_include_directive : require
// Thick dabs at the output size: a jittered grid of cells of the broad width, one dab per cell
// laid along the flow, fine where the picture has structure and broad where it has none (entries
// 0 to 3), its colour the picture's at the dab's centre shifted in brightness (9), hue (10) and
// chroma (11). A few dabs are left out (21) so the ground shows (19). Alpha is the paint's
// height, a dome with bristle ridges (13). At most nine reads of the flow (only dabs that could
// still win are read), one colour read for the winning dab and one for the ground.
#include "Paint.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = KERNEL_TEXTURE(0)) uniform texture2D source;
layout(binding = KERNEL_TEXTURE(1)) uniform texture2D flow;
layout(binding = KERNEL_SAMPLER(0)) uniform sampler filtering;
layout(rgba16f, binding = KERNEL_IMAGE(2)) writeonly uniform image2D strokes;

vec3 hueTurn(vec3 c, float angle) {
    // Rotation about the grey axis.
    const vec3 k = vec3(0.57735);
    float cs = cos(angle);
    return c * cs + cross(k, c) * sin(angle) + k * dot(k, c) * (1.0 - cs);
}

void main() {
    if (outsideGrid()) return;
    ivec2 p = bandPixel();
    if (outside(p, outputSize())) return;
    vec2 at = vec2(p) + 0.5;
    float scale = max(u.art.z, 1e-3);
    float stroke = styleAt(0), broad = styleAt(1), fine = styleAt(2), aspect = max(styleAt(3), 1.0);
    float cell = broad;
    float salt = seedSalt();
    // The source's level that matches a dab: its colour is the picture's average under it.
    float detail = styleAt(25) > 0.5 ? 1.0 : 0.0;
    float lod = max(log2(max(stroke / scale, 1.0)) - detail, 0.0);
    vec2 home = floor(at / cell);
    float best = -1.0, height = 0.0;
    vec2 winner = vec2(-1.0);
    float winnerId = 0.0, winnerR = 1.0, winnerAlong = 0.0, winnerAcross = 0.0;
    float reach = cell * 1.45;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 id = home + vec2(i, j);
            vec3 dice = paintHash3(id + salt);  // order, leaving out, bend
            float order = dice.x;
            // Only a dab above the best so far can win, and only one that reaches the pixel: the
            // flow is read for those alone.
            if (order <= best || dice.y < styleAt(21) * 0.5) continue;  // the second: broken paint
            vec2 centre = (id + 0.15 + 0.7 * paintHash3(id.yx + salt * 1.3).xy) * cell;
            vec2 d = at - centre;
            if (dot(d, d) >= reach * reach) continue;
            vec4 f = textureLod(sampler2D(flow, filtering), paintUV(centre), 0.0);
            float width = mix(broad, fine, f.z * f.w) * 0.5;
            // Fine dabs are drawn out into long lines, so they still cover the canvas.
            float halfLength = min(max(width * aspect, cell * 0.9), reach);
            vec2 dir = normalize(f.xy + vec2(1e-5, 0.0));
            float along = dot(d, dir) / max(halfLength, 1.0);
            float sideways = dot(d, vec2(-dir.y, dir.x));
            // A slight bend, so the dabs curve with the swirl.
            float across = (sideways - (dice.z - 0.5) * along * along * width) / max(width, 1.0);
            float r = along * along + across * across;
            if (r < 1.0) {
                best = order;
                winner = centre;
                winnerId = order;
                winnerR = r;
                winnerAlong = along;
                winnerAcross = sideways;
            }
        }
    }
    if (winner.x >= 0.0) {
        // Ridges finer than three pixels would only alias in the lighting.
        float bristles = 0.75 + 0.25 * sin(winnerAcross / max(styleAt(13), 1.5) * 3.14159 + winnerId * 40.0);
        float tail = 1.0 - 0.35 * smoothstep(0.2, 1.0, winnerAlong);  // thinner where the brush lifts
        height = 0.25 * sqrt(1.0 - winnerR) * bristles * tail;
    }
    vec3 here = textureLod(sampler2D(source, filtering), paintUV(at), lod).rgb;
    // The ground between dabs: the picture, a little deeper in tone.
    vec3 colour = mix(here, here * 0.6 + vec3(0.04, 0.035, 0.03), styleAt(19));
    if (winner.x >= 0.0) {
        vec3 c = textureLod(sampler2D(source, filtering), paintUV(winner), lod).rgb;
        c = hueTurn(c, (winnerId - 0.5) * 2.0 * styleAt(10));
        c *= 1.0 + (paintHash(vec2(winnerId, salt)) - 0.5) * 2.0 * styleAt(9);
        float grey = luma(c);
        colour = max(mix(vec3(grey), c, 1.0 + styleAt(11)), 0.0);
    }
    imageStore(strokes, p, vec4(colour, height));
}
