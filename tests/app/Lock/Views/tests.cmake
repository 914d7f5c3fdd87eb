# Draws with the shader library the build puts in the bundle.
set(VANTOR_TEST_LIBS tolvin_app_LockStage)
add_dependencies(${tname} vantor_shaders)
target_compile_definitions(${tname} PRIVATE VANTOR_SHADER_LIBRARY="${VANTOR_SHADER_LIBRARY}")
