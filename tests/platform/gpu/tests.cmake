set(VANTOR_TEST_LIBS platform_gpu)
# The layer's own test passes are compiled into the program and registered in-process, so these
# tests also run under the sanitizers, where the shader module is not built.
file(GLOB gpu_test_shader_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shaders/*.cpp)
target_sources(${tname} PRIVATE ${gpu_test_shader_sources})
if(TARGET vantor_shaders)
  add_dependencies(${tname} vantor_shaders)
  target_compile_definitions(${tname} PRIVATE VANTOR_SHADER_MODULE="$<TARGET_FILE:vantor_shaders>")
endif()
