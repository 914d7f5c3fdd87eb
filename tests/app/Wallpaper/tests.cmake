# The transition renderer draws with the shader library the build puts in the bundle.
add_dependencies(${tname} vantor_shaders)
