set(VANTOR_TEST_LIBS tolvin_app_Island tolvin_app_Features tolvin_app_Settings)
# The side volume pass draws with the shader library the build puts in the bundle.
add_dependencies(${tname} vantor_shaders)
target_compile_definitions(${tname} PRIVATE VANTOR_SHADER_LIBRARY="${VANTOR_SHADER_LIBRARY}")
target_compile_definitions(${tname} PRIVATE HEADPHONE_ISLAND_RENDERS="${CMAKE_BINARY_DIR}/renders/headphones")
