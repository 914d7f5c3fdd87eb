// Included by compute functions: the grid of dispatchThreads. Workgroups are whole, so a
// kernel returns early for threads outside the grid.
#ifndef VANTOR_KERNEL_GLSL
#define VANTOR_KERNEL_GLSL
#include "Bindings.glsl"

layout(push_constant) uniform KernelGrid {
    uvec4 size;  // x, y, z, 0
} grid;

bool outsideGrid() { return any(greaterThanEqual(gl_GlobalInvocationID, grid.size.xyz)); }

#endif
