# Helpers so each folder can declare itself without touching the top-level file.
#
# Build speed, for every target these helpers make (nothing to do in a new folder):
# - precompiled headers: one per flavour (cmake/pch/common.h for libraries, test.h for test
#   programs, bench.h for benchmarks), compiled once in a small owner target and reused;
# - unity builds: the .cpp files of a target compiled in batches. A folder whose files
#   cannot share one translation unit opts out by holding a file named NO_UNITY (or one file
#   with set_source_files_properties(... SKIP_UNITY_BUILD_INCLUSION ON));
# - the sanitizer subset and the fuzz build compile only the libraries their programs link.

option(VANTOR_PCH "Precompiled headers for the standard library, JSON and GoogleTest" ON)
option(VANTOR_UNITY "Unity builds of each library and test program" ON)
# Large enough that every library and test program is one translation unit (the largest has 52
# files): its headers and templates are compiled once, about a quarter less CPU for the targets
# that were split (docs/build.md).
set(VANTOR_UNITY_BATCH 64 CACHE STRING "Source files per unity translation unit")
option(VANTOR_TEST_EACH_CASE "One CTest entry per GoogleTest case instead of one per test program" OFF)
set(VANTOR_TEST_UNITY_BATCH 64 CACHE STRING "Test files per unity translation unit")
# Test programs are mostly assertions and fixtures: optimising them costs a third of their
# compile time and buys nothing. The code under test keeps the build type's flags. Clang's -O0
# compiles a test file in under half the time of GCC's -Og; GCC's -O0 saves little over -Og.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VANTOR_TEST_OPT "-O0" CACHE STRING "Optimisation of test program sources in optimised builds")
else()
  set(VANTOR_TEST_OPT "-Og" CACHE STRING "Optimisation of test program sources in optimised builds")
endif()

# Link with lld where the compiler can: it links the many test programs several times faster.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VANTOR_HAVE_LLD)
if(VANTOR_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Every file is compiled with -pthread: some pkg-config modules add it (defining _REENTRANT),
# and a precompiled header is only taken by files compiled with the same macros.
add_compile_options(-pthread)

# vantor_test_opt(target): the test flavour's optimisation level, in optimised builds and in the
# sanitizer and fuzz trees (whose libraries scripts/fuzz optimises for long fuzzing runs; the
# sanitizers check test code as well at -O0).
function(vantor_test_opt target)
  if((CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" OR VANTOR_SANITIZE OR VANTOR_FUZZ)
     AND VANTOR_TEST_OPT)
    target_compile_options(${target} PRIVATE ${VANTOR_TEST_OPT})
  endif()
endfunction()

# vantor_pch(target flavour): reuse the flavour's precompiled header (common, test,
# platform_test, bench).
function(vantor_pch target flavour)
  if(NOT VANTOR_PCH)
    return()
  endif()
  set(owner vantor_pch_${flavour})
  vantor_pch_owner(${owner} ${flavour})
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  if(NOT own)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

# vantor_pch_owner(owner flavour): the small target that compiles the flavour's header once.
function(vantor_pch_owner owner flavour)
  if(TARGET ${owner})
    return()
  endif()
  add_library(${owner} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  set_target_properties(${owner} PROPERTIES EXCLUDE_FROM_ALL ON)
  target_link_libraries(${owner} PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
  if(flavour MATCHES "test$")
    target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock)
    vantor_test_opt(${owner})
    if(flavour STREQUAL "platform_test")
      target_include_directories(${owner} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    endif()
  elseif(flavour STREQUAL "bench")
    target_link_libraries(${owner} PRIVATE benchmark::benchmark)
    target_include_directories(${owner} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  endif()
  target_precompile_headers(${owner} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/${flavour}.h)
endfunction()

# vantor_fuzz_coverage(target...): the fuzzer's coverage (-fsanitize=fuzzer-no-link) in these
# programs and every library they link, directly or through others. The rest of a fuzz tree
# (the sanitizer run's tests, their support, libraries only tests link) goes without: no fuzzer
# runs that code, and the hooks cost a quarter of its compile. A precompiled header is only taken
# by files compiled with the same sanitizers, so those targets take the header of their own
# owner, compiled with coverage too.
function(vantor_fuzz_coverage)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${t} LINK_LIBRARIES)
      target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
      get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
      if(reuse MATCHES "^vantor_pch_(.*)$")
        vantor_pch_owner(${reuse}_fuzz ${CMAKE_MATCH_1})
        target_compile_options(${reuse}_fuzz PRIVATE -fsanitize=fuzzer-no-link)
        set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${reuse}_fuzz)
      endif()
    endif()
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
endfunction()

# vantor_speed(target flavour [dir]): precompiled header, unity build unless dir holds NO_UNITY,
# and, in the sanitizer subset, libraries built only when a test program links them.
function(vantor_speed target flavour)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 2)
    set(dir ${ARGV2})
  endif()
  vantor_pch(${target} ${flavour})
  set(batch ${VANTOR_UNITY_BATCH})
  if(flavour MATCHES "test$")
    vantor_test_opt(${target})
    set(batch ${VANTOR_TEST_UNITY_BATCH})
  endif()
  get_target_property(unity ${target} UNITY_BUILD)
  if(VANTOR_UNITY AND NOT EXISTS ${dir}/NO_UNITY AND (unity OR unity STREQUAL "unity-NOTFOUND" OR unity STREQUAL ""))
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # Only the folder's own files are merged: a file taken from elsewhere (the shader kernels
    # a test compiles in) was not written to share a translation unit. A test that compiles in a
    # library's own sources (already merged in that library) sets VANTOR_TEST_UNITY_ALL.
    get_target_property(srcs ${target} SOURCES)
    if(VANTOR_TEST_UNITY_ALL)
      set(srcs "")
    endif()
    foreach(src ${srcs})
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
      cmake_path(IS_PREFIX dir ${abs} NORMALIZE inside)
      if(NOT inside)
        set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    # GCC takes a merged file's anonymous-namespace types for a header's and warns.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  get_target_property(type ${target} TYPE)
  if((VANTOR_SANITIZED_SUBSET OR VANTOR_FUZZ) AND type STREQUAL "STATIC_LIBRARY")
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# add_subdirectory for every immediate child folder that has a CMakeLists.txt
function(vantor_add_subdirs parent)
  if(NOT EXISTS ${parent})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true ${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vantor_no_empty_library(srcs-var): a library needs one source while its folder has none yet.
# Only then: the empty file compiled beside every library cost about 30 CPU s a tree.
macro(vantor_no_empty_library var)
  if(NOT ${var})
    set(${var} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
endmacro()

# vantor_platform_library(NAME [SOURCES file...] [EXCEPT file...] LIBS ... PKG ...)
# A platform library from every .cpp in the calling folder (recursively), or from the SOURCES
# named; EXCEPT leaves files out (those a second library of the folder takes).
function(vantor_platform_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;PKG;SOURCES;EXCEPT" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  list(TRANSFORM ARG_EXCEPT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(ARG_EXCEPT)
    list(REMOVE_ITEM srcs ${ARG_EXCEPT})
  endif()
  vantor_no_empty_library(srcs)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(pkg ${ARG_PKG})
    string(MAKE_C_IDENTIFIER ${pkg} id)
    if(NOT TARGET PkgConfig::PKG_${id})
      pkg_check_modules(PKG_${id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    target_link_libraries(${name} PUBLIC PkgConfig::PKG_${id})
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  vantor_speed(${name} common)
  if(NOT name IN_LIST VANTOR_PLATFORM_OPT_KEEP)
    vantor_area_opt(${name} platform)
  endif()
  set_property(GLOBAL APPEND PROPERTY VANTOR_PLATFORM_LIBS ${name})
endfunction()

# Every folder under tests/ that holds .cpp files becomes one test program.
# A folder may hold a tests.cmake that sets VANTOR_TEST_LIBS (defaults below),
# VANTOR_TEST_LABELS and VANTOR_TEST_COST (CTest starts the highest first); the
# program is labelled by its top folder (core, platform, app).
function(vantor_add_test_tree root)
  file(GLOB_RECURSE all_cpp CONFIGURE_DEPENDS ${root}/*.cpp)
  set(dirs "")
  foreach(f ${all_cpp})
    get_filename_component(d ${f} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  list(SORT dirs)
  foreach(d ${dirs})
    file(RELATIVE_PATH rel ${root} ${d})
    string(REPLACE "/" "_" tname "test_${rel}")
    string(REGEX MATCH "^[^/]+" top ${rel})
    if(top STREQUAL "support")
      continue()
    endif()
    # The sanitizer run takes the folders holding a file named SANITIZED: the tests of the code
    # that reads outside input (files, the network, other programs' replies, drops).
    if(VANTOR_SANITIZED_SUBSET AND NOT EXISTS ${d}/SANITIZED)
      continue()
    endif()
    # A tree beside the sanitizer's (CI) leaves those folders to it: built and run once, there.
    if(VANTOR_SKIP_SANITIZED_TESTS AND NOT VANTOR_SANITIZED_SUBSET AND EXISTS ${d}/SANITIZED)
      continue()
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    add_executable(${tname} ${srcs})
    target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    set(VANTOR_TEST_LIBS "")
    set(VANTOR_TEST_LABELS "")
    set(VANTOR_TEST_CASES_APART OFF)
    set(VANTOR_TEST_UNITY_ALL OFF)
    set(VANTOR_TEST_COST "")
    if(EXISTS ${d}/tests.cmake)
      include(${d}/tests.cmake)
    endif()
    if(NOT VANTOR_TEST_LIBS)
      # tests/core/<Area> -> tolvin_core_<Area>, tests/app/<Area> -> tolvin_app_<Area>,
      # tests/platform/<dir> -> platform_<dir>; anything else gets the whole app.
      string(REGEX MATCH "^[^/]+/[^/]+" first2 ${rel})
      string(REGEX REPLACE "^[^/]+/" "" sub "${first2}")
      if(top STREQUAL "core" AND TARGET tolvin_core_${sub})
        set(VANTOR_TEST_LIBS tolvin_core_${sub})
      elseif(top STREQUAL "app" AND TARGET tolvin_app_${sub})
        set(VANTOR_TEST_LIBS tolvin_app_${sub})
      elseif(top STREQUAL "platform" AND TARGET platform_${sub})
        set(VANTOR_TEST_LIBS platform_${sub})
      else()
        set(VANTOR_TEST_LIBS tolvin_app)
      endif()
    endif()
    target_link_libraries(${tname} PRIVATE ${VANTOR_TEST_LIBS} vantor_testsupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    if(NOT top STREQUAL "core")
      # The platform's test doubles (tests/support/doubles); core tests need none.
      target_link_libraries(${tname} PRIVATE vantor_testdoubles vantor_testend)
    endif()
    target_compile_definitions(${tname} PRIVATE
      VANTOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VANTOR_BINARY_DIR="${CMAKE_BINARY_DIR}"
      VANTOR_BUNDLE_DIR="${VANTOR_BUNDLE_DIR}")
    # Tests outside tests/core take the platform layer's headers precompiled too; the core's keep
    # the smaller set, so an edit to those headers leaves them be.
    if(top STREQUAL "core")
      vantor_speed(${tname} test ${d})
    else()
      vantor_speed(${tname} platform_test ${d})
    endif()
    if(VANTOR_TEST_EACH_CASE OR VANTOR_TEST_CASES_APART)
      # A folder's tests.cmake may ask for its cases in processes of their own.
      gtest_discover_tests(${tname}
        XML_OUTPUT_DIR ${CMAKE_BINARY_DIR}/test-results/${tname}
        PROPERTIES LABELS "${top};${VANTOR_TEST_LABELS}"
        DISCOVERY_TIMEOUT 60)
    else()
      # One process per program: starting a process per case cost more than most cases.
      # Each program leaves its counts in test-results/ for the closing summary.
      add_test(NAME ${tname} COMMAND ${tname} --gtest_brief=1
               --gtest_output=json:${CMAKE_BINARY_DIR}/test-results/${tname}.json)
      set(cost 1)
      if(VANTOR_TEST_LABELS MATCHES "xvfb|peers")
        set(cost 100)  # the long programs start first, so the short ones fill in around them
      endif()
      if(VANTOR_TEST_COST)
        set(cost ${VANTOR_TEST_COST})
      endif()
      set_tests_properties(${tname} PROPERTIES LABELS "${top};${VANTOR_TEST_LABELS}" COST ${cost})
    endif()
  endforeach()
endfunction()

# A small CI machine compiles the areas' code unoptimised (VANTOR_AREA_OPT, "-O0" from
# scripts/test there): clang takes about half the time of -O2, and the areas' code is glue whose
# speed the tests do not need. The areas named in VANTOR_AREA_OPT_KEEP keep the build type's flags
# (the sound's real-time paths). Such a tree is for tests, not for running or measuring.
set(VANTOR_AREA_OPT "" CACHE STRING "Optimisation of the core and app areas' code (empty: the build type's)")
set(VANTOR_AREA_OPT_KEEP "Audio" CACHE STRING "Areas that keep the build type's optimisation under VANTOR_AREA_OPT")
# The platform's glue (desktop services, D-Bus peers, the tray) goes with the areas; what lays out
# views, draws, shapes text, scans or hears pixels and samples, and the run loop, keeps the build
# type's flags (the views unoptimised made the settings' and the island's tests a third slower).
set(VANTOR_PLATFORM_OPT_KEEP
    "platform_audio;platform_dsp;platform_faces;platform_vision;platform_camera;platform_gpu;platform_graphics;platform_scene;platform_text;platform_runtime;platform_foundation;platform_ui;platform_windows;platform_windows_input;platform_workspace"
    CACHE STRING "Platform libraries that keep the build type's optimisation under VANTOR_AREA_OPT")
function(vantor_area_opt lib area)
  if(NOT VANTOR_AREA_OPT OR area IN_LIST VANTOR_AREA_OPT_KEEP)
    return()
  endif()
  target_compile_options(${lib} PRIVATE ${VANTOR_AREA_OPT})
  # A precompiled header is only taken by files compiled at its own optimisation.
  get_target_property(reuse ${lib} PRECOMPILE_HEADERS_REUSE_FROM)
  if(reuse MATCHES "^vantor_pch_(.*)$")
    if(NOT TARGET ${reuse}_area)
      vantor_pch_owner(${reuse}_area ${CMAKE_MATCH_1})
      target_compile_options(${reuse}_area PRIVATE ${VANTOR_AREA_OPT})
    endif()
    set_target_properties(${lib} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${reuse}_area)
  endif()
endfunction()

# vantor_area_libraries(kind aggregate root default-libs)
# Each folder <root>/<Area> becomes a static library <aggregate>_<Area> from its
# .cpp files. An area that needs other areas or packages lists them in
# <root>/<Area>/deps.cmake by setting AREA_LIBS (targets) and AREA_PKG
# (pkg-config modules). <aggregate> is an interface library over all areas.
function(vantor_area_libraries kind aggregate root default_libs)
  add_library(${aggregate} INTERFACE)
  target_include_directories(${aggregate} INTERFACE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${aggregate} INTERFACE ${default_libs})
  if(NOT EXISTS ${root})
    return()
  endif()
  file(GLOB areas LIST_DIRECTORIES true ${root}/*)
  list(SORT areas)
  set(names "")
  foreach(a ${areas})
    if(NOT IS_DIRECTORY ${a})
      continue()
    endif()
    get_filename_component(area ${a} NAME)
    set(lib ${aggregate}_${area})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${a}/*.cpp)
    vantor_no_empty_library(srcs)
    add_library(${lib} STATIC ${srcs})
    target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${default_libs})
    vantor_speed(${lib} common ${a})
    vantor_area_opt(${lib} ${area})
    list(APPEND names ${lib})
  endforeach()
  # Second pass so an area may name any other area regardless of order.
  foreach(a ${areas})
    if(NOT IS_DIRECTORY ${a})
      continue()
    endif()
    get_filename_component(area ${a} NAME)
    set(lib ${aggregate}_${area})
    if(EXISTS ${a}/deps.cmake)
      set(AREA_LIBS "")
      set(AREA_PKG "")
      include(${a}/deps.cmake)
      foreach(pkg ${AREA_PKG})
        string(MAKE_C_IDENTIFIER ${pkg} id)
        if(NOT TARGET PkgConfig::PKG_${id})
          pkg_check_modules(PKG_${id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
        endif()
        target_link_libraries(${lib} PUBLIC PkgConfig::PKG_${id})
      endforeach()
      target_link_libraries(${lib} PUBLIC ${AREA_LIBS})
    endif()
  endforeach()
  if(names)
    target_link_libraries(${aggregate} INTERFACE ${names})
  endif()
endfunction()

# vantor_program_names(target dir name...): once `target` is linked, each name in `dir` is a link
# to it (a program that acts by the name it was started under); a file of that name is replaced.
function(vantor_program_names target dir)
  foreach(name ${ARGN})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E rm -f ${name}
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${target} ${name}
      WORKING_DIRECTORY ${dir} VERBATIM)
  endforeach()
endfunction()

# Every fuzz/<name>_fuzz.cpp is one libFuzzer target (VANTOR_FUZZ_TARGET(<name>_fuzz), run as
# <name>_fuzz), with its seeds in fuzz/corpus/<name>_fuzz/ (one input a file). The libraries it
# needs are named on a line of the source: "// fuzz-libs: tolvin_core_Lyrics platform_text".
# A line "// fuzz-sources: src/app/Media/ReplyDescriptor.cpp" compiles single files of a library
# in instead, so that the sanitizer tree need not build that library and everything it links.
# An application area links every library of core and platform: naming one (or none) would make
# the sanitizer tree compile all of them for a few files, so that is refused.
function(vantor_add_fuzzers dir)
  # One program, vantor_fuzz, holds every target (one link instead of one a target, and the
  # targets' files compiled together); <name>_fuzz links to it and runs that target.
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  set(names "")
  set(all_libs "")
  set(all_extra "")
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    list(APPEND names ${name})
    file(STRINGS ${src} libs_line REGEX "^// fuzz-libs:" LIMIT_COUNT 1)
    string(REGEX REPLACE "^// fuzz-libs:[ ]*" "" libs "${libs_line}")
    separate_arguments(libs)
    if(NOT libs OR libs MATCHES "(^|;)tolvin_app(_[^;]*)?(;|$)")
      message(FATAL_ERROR "${src}: name the core and platform libraries on a \"// fuzz-libs:\" line and "
                          "compile an application area's files in with \"// fuzz-sources:\"")
    endif()
    list(APPEND all_libs ${libs})
    file(STRINGS ${src} sources_line REGEX "^// fuzz-sources:" LIMIT_COUNT 1)
    string(REGEX REPLACE "^// fuzz-sources:[ ]*" "" extra "${sources_line}")
    separate_arguments(extra)
    list(TRANSFORM extra PREPEND ${CMAKE_SOURCE_DIR}/)
    list(APPEND all_extra ${extra})
  endforeach()
  list(REMOVE_DUPLICATES all_libs)
  list(REMOVE_DUPLICATES all_extra)
  add_executable(vantor_fuzz ${dir}/FuzzMain.cpp ${sources} ${all_extra})
  target_include_directories(vantor_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(vantor_fuzz PRIVATE ${all_libs})
  target_link_options(vantor_fuzz PRIVATE -fsanitize=fuzzer)
  vantor_speed(vantor_fuzz common ${dir})
  vantor_program_names(vantor_fuzz ${CMAKE_BINARY_DIR} ${names})
  vantor_fuzz_coverage(vantor_fuzz)
endfunction()
