#version 450
// The interpolated colour with one channel set from specialization constants: constant 0 picks
// the channel (none when negative), constant 1 its value in 255ths.
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
layout(constant_id = 0) const int channel = -1;
layout(constant_id = 1) const int level = 255;

void main() {
    result = colour;
    if (channel >= 0 && channel < 4) result[channel] = float(level) / 255.0;
}
