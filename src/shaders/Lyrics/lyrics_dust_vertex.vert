#version 450
#extension GL_GOOGLE_include_directive : require
// One small quad per particle: it gathers from a scattered start onto its word's ink before the
// word starts, rests there, and drifts away and fades after the line breaks.
#include "Lyrics.glsl"

layout(std430, binding = VERTEX_BUFFER(0)) readonly buffer Particles { DustParticle particles[]; };
layout(std430, binding = VERTEX_BUFFER(1)) readonly buffer Uniforms { DustUniforms u; };

layout(location = 0) out vec2 corner;
layout(location = 1) out vec4 tint;  // premultiplied

void main() {
    DustParticle p = particles[gl_InstanceIndex];
    vec2 c = stripCorner(gl_VertexIndex);
    float em = max(u.extent.y, 1.0);
    float t = u.extent.z;       // seconds since the line's base time
    float broken = u.extent.w;  // seconds since the break, negative before
    float angle = p.seed.x * 6.2831853;
    vec2 away = vec2(cos(angle), sin(angle)) * (0.6 + 2.4 * p.seed.y) * em;

    float arrive = p.word.x - 0.05 * p.seed.z;
    float gathered = smoothstep(arrive - 0.6, arrive, t);
    vec2 position = p.target + away * (1.0 - gathered);
    float fade = 1.0;
    if (broken > 0.0) {
        float q = clamp(broken / 2.2, 0.0, 1.0);
        float eased = q * q * (3.0 - 2.0 * q);
        position += away * eased * 1.5 + vec2(0.0, -0.8 * em * eased * (0.5 + p.seed.w));
        fade = 1.0 - eased;
    }
    // Settled particles thin out once their word is crisp; the current word's glow in the accent.
    float speaking = step(p.word.x, t) * (1.0 - step(p.word.y, t));
    float settled = gathered * (1.0 - 0.55 * step(p.word.x + 0.18, t)) + (1.0 - gathered) * 0.35;
    vec3 rgb = mix(u.colour.rgb, u.a.rgb, speaking * 0.7);
    rgb = mix(rgb, u.c.rgb, 0.25 * p.seed.w);
    float alpha = clamp(settled * fade * u.opacity, 0.0, 1.0) * (0.55 + 0.45 * p.seed.z);
    tint = vec4(rgb * alpha * max(u.clip, 0.0), alpha);

    float radius = max(u.extent.x, 0.75) * (0.7 + 0.6 * p.seed.w);
    corner = c;
    gl_Position = clipPosition(u.centre + position + c * radius, u.sceneSize);
}
