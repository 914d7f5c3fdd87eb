set(VANTOR_TEST_LIBS tolvin_app_Settings tolvin_app_Features)
target_compile_definitions(${tname} PRIVATE HEADPHONE_SETTINGS_RENDERS="${CMAKE_BINARY_DIR}/renders/settings")
# The model thumbnail draws with the shader library the build puts in the bundle.
add_dependencies(${tname} vantor_shaders)
target_compile_definitions(${tname} PRIVATE VANTOR_SHADER_LIBRARY="${VANTOR_SHADER_LIBRARY}")
# The lock sounds section is heard with the bundle's synthesized sounds.
if(TARGET vantor_sounds)
  add_dependencies(${tname} vantor_sounds)
endif()
