# The updater end to end on a real desktop (Xvfb with openbox): an old copy of the application
# installs a new one from the local HTTPS server, the relaunch script starts it, and it confirms
# or is rolled back. The two copies' programs are built here and copied into test bundles.
set(VANTOR_TEST_LIBS tolvin_app_Update platform_windows platform_runtime platform_graphics)
set(VANTOR_TEST_LABELS xvfb)
set(VANTOR_TEST_CASES_APART ON)
foreach(copy UpdateOldCopy UpdateProbe)
  if(NOT TARGET test_program_${copy})
    add_executable(test_program_${copy} ${CMAKE_SOURCE_DIR}/tests/support/programs/${copy}.cpp)
    target_include_directories(test_program_${copy} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(test_program_${copy} PRIVATE tolvin_app_Update platform_windows Threads::Threads)
    vantor_pch(test_program_${copy} common)
  endif()
  add_dependencies(${tname} test_program_${copy})
  target_compile_definitions(${tname} PRIVATE VANTOR_${copy}="$<TARGET_FILE:test_program_${copy}>")
endforeach()
