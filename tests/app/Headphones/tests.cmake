# The model renders draw with the shader library the build puts in the bundle, and are kept as
# PNG files beside the test program.
add_dependencies(${tname} vantor_shaders)
target_compile_definitions(${tname} PRIVATE VANTOR_SHADER_LIBRARY="${VANTOR_SHADER_LIBRARY}"
                                            HEADPHONE_RENDERS="${CMAKE_BINARY_DIR}/renders/headphones")
