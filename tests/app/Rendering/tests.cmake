# The shader library loader is tested against the real shader module of the bundle.
if(TARGET vantor_shaders)
  add_dependencies(${tname} vantor_shaders)
endif()
