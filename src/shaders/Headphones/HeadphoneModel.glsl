// Records of the headphone model pass, mirrored by src/shaders/HeadphoneModel.h.
#include "Bindings.glsl"

struct HeadphoneDrawUniforms {
    mat4 viewProjection;  // world → clip
    mat4 model;           // node → world
    mat4 normal;          // inverse transpose of the model's upper 3 × 3
};

// Blinn lighting of one material by two directional lights and the ambient light.
struct HeadphoneLightingUniforms {
    vec4 diffuse;        // rgb, a
    vec4 specular;       // rgb, w = exponent
    vec4 ambient;        // summed ambient light
    vec4 toLight[2];     // world direction towards each directional light
    vec4 lightColour[2]; // colour × intensity / 1000
    vec4 camera;         // world position of the camera
};
