# Each bench/<name>.cpp holds the benchmarks of one program, bench_<name>. The files are compiled
# together into one program, vantor_bench (BenchProgram.h, put in front of each file, registers a
# file's benchmarks only in the program named after it), and bench_<name> is a link to it: one
# link instead of one a file, and the headers and templates the files share compiled once.
# bench/libs.cmake names, for a file that needs only part of the tree, the libraries it needs;
# the program links all of them. The top CMakeLists.txt calls this ahead of the tests.
function(vantor_add_benchmarks dir)
  file(GLOB benches CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(REMOVE_ITEM benches ${dir}/BenchMain.cpp ${dir}/AllocationCounter.cpp)
  if(EXISTS ${dir}/libs.cmake)
    include(${dir}/libs.cmake)
  endif()
  set(libs "")
  set(names "")
  foreach(b ${benches})
    get_filename_component(name ${b} NAME_WE)
    list(APPEND names bench_${name})
    if(DEFINED BENCH_LIBS_${name})
      list(APPEND libs ${BENCH_LIBS_${name}})
    else()
      list(APPEND libs tolvin_app)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  add_executable(vantor_bench ${benches} ${dir}/BenchMain.cpp ${dir}/AllocationCounter.cpp)
  target_link_libraries(vantor_bench PRIVATE ${libs} vantor_testsupport benchmark::benchmark)
  target_compile_options(vantor_bench PRIVATE -include ${dir}/BenchProgram.h)
  set_target_properties(vantor_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  vantor_speed(vantor_bench bench ${dir})
  vantor_program_names(vantor_bench ${CMAKE_BINARY_DIR}/bench ${names})
endfunction()
