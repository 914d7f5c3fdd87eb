// Where a stage's bindings live: the device puts buffer, texture and sampler slot i of each
// stage at these binding numbers of set 0. Slots past the ranges are not visible to shaders.
#ifndef VANTOR_BINDINGS_GLSL
#define VANTOR_BINDINGS_GLSL

#define VERTEX_BUFFER(i) (0 + (i))      // slots 0...5
#define VERTEX_TEXTURE(i) (6 + (i))     // slots 0...1
#define FRAGMENT_BUFFER(i) (8 + (i))    // slots 0...5
#define FRAGMENT_TEXTURE(i) (14 + (i))  // slots 0...7
#define FRAGMENT_SAMPLER(i) (22 + (i))  // slots 0...3
#define VERTEX_SAMPLER(i) (26 + (i))    // slots 0...1

#define KERNEL_BUFFER(i) (0 + (i))      // slots 0...7
#define KERNEL_TEXTURE(i) (8 + (i))     // slots 0...7, sampled
#define KERNEL_IMAGE(i) (16 + (i))      // slots 0...7, read and written as storage images
#define KERNEL_SAMPLER(i) (24 + (i))    // slots 0...3

#endif
