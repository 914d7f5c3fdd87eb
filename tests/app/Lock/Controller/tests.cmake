# The controller on the virtual clock and a headless window server, its monitor over
# python3-dbusmock's logind on a private system bus, the lock-screen space from the stand-in
# library of the space's tests.
set(VANTOR_TEST_LIBS tolvin_app_Lock tolvin_app_LockStage platform_runtime)
set(VANTOR_TEST_LABELS peers)
add_library(${tname}_space MODULE ${CMAKE_SOURCE_DIR}/tests/app/Lock/Space/fixtures/space.c)
add_dependencies(${tname} ${tname}_space)
target_compile_definitions(${tname} PRIVATE SPACE_LIBRARY="$<TARGET_FILE:${tname}_space>")
