# The controller on a headless window server and the virtual clock, with fake panels, engine and
# taps; the lock-screen space comes from the stand-in library of the lock space's tests.
set(VANTOR_TEST_LIBS tolvin_app_Glow tolvin_app_Lock tolvin_app_Rendering tolvin_app_Settings platform_runtime)
add_library(${tname}_space MODULE ${CMAKE_SOURCE_DIR}/tests/app/Lock/Space/fixtures/space.c)
add_dependencies(${tname} ${tname}_space)
target_compile_definitions(${tname} PRIVATE SPACE_LIBRARY="$<TARGET_FILE:${tname}_space>")
