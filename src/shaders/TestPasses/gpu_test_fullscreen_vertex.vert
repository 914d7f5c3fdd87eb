#version 450
// One triangle over the whole target; uv (0, 0) at the top left.
layout(location = 0) out vec2 uv;

void main() {
    float x = gl_VertexIndex == 1 ? 3.0 : -1.0;
    float y = gl_VertexIndex == 2 ? 3.0 : -1.0;
    gl_Position = vec4(x, y, 0.0, 1.0);
    uv = vec2((x + 1.0) * 0.5, (1.0 - y) * 0.5);
}
