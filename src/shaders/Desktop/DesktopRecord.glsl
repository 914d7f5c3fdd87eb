// The desktop scene's record of one frame, as shaders/Desktop.h lays it out: the fragment bytes
// at index 0, which desktop_vertex reads and hands on.
#ifndef VANTOR_DESKTOP_RECORD_GLSL
#define VANTOR_DESKTOP_RECORD_GLSL
struct DesktopSceneUniforms {
    vec2 size;     // points
    float scale;   // pixels per point
    float zero0;
    float turn;    // revolutions, 0...1
    float swing;   // tonearm on the record, 0...1
    float lift;    // the arm raised while it travels
    float groove;  // progress through the song
    float slide;   // the record out of its sleeve
    float energy;
    float phase;   // free-running
    float glow;
    float appear;  // 0: gone, 1: shown
    float hasArt;
    float margin;
    float zero1;
    vec4 body;
    vec4 accent;
    vec4 aura0;
    vec4 aura1;
    vec4 aura2;
    float fade;    // outgoing cover (0) to current (1)
    float outgoingHasArt;
    vec2 zero2;
};

// The turntable's record and label, which desktop_vertex bounds for the label's own draw.
const vec2 turntableRecordCentre = vec2(-38.0, 0.0);
const float turntableLabelRadius = 36.0;
#endif
