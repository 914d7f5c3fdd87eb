set(VANTOR_TEST_LIBS platform_gpu platform_ui)
# The layer's tests draw with the application's shader library (its test passes) and with a small
# library of their own, both built from GLSL.
file(GLOB gpu_local_shaders CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shaders/*.vert ${CMAKE_CURRENT_LIST_DIR}/shaders/*.frag)
if(NOT TARGET gpu_test_local_shaders)
  vantor_shader_library(gpu_test_local_shaders ${CMAKE_CURRENT_BINARY_DIR}/gpu_test_local.spv ${gpu_local_shaders})
endif()
add_dependencies(${tname} vantor_shaders gpu_test_local_shaders)
pkg_check_modules(SPIRV_CROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
target_link_libraries(${tname} PRIVATE PkgConfig::SPIRV_CROSS)
target_compile_definitions(${tname} PRIVATE VANTOR_SHADER_LIBRARY="${VANTOR_SHADER_LIBRARY}"
                                            VANTOR_LOCAL_SHADERS="${CMAKE_CURRENT_BINARY_DIR}/gpu_test_local.spv")
# Two copies of a library whose read-only data the loader relocates (one loaded as "before").
add_library(${tname}_relocated_a MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/relocated.c)
add_library(${tname}_relocated_b MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/relocated.c)
add_dependencies(${tname} ${tname}_relocated_a ${tname}_relocated_b)
target_compile_definitions(${tname} PRIVATE
  RELOCATED_LIBRARY_A="$<TARGET_FILE:${tname}_relocated_a>"
  RELOCATED_LIBRARY_B="$<TARGET_FILE:${tname}_relocated_b>")
