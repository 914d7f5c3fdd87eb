# The shader library loader is tested against the real shader library of the bundle.
add_dependencies(${tname} vantor_shaders)
