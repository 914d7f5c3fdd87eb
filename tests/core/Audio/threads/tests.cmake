# The ring under two threads. The ring's source is compiled into the test itself so that
# ThreadSanitizer sees its atomics; a build already under ASan+UBSan keeps those instead.
set(VANTOR_TEST_LIBS Threads::Threads)
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/src/core/Audio/RingBuffer.cpp)
if(NOT VANTOR_SANITIZE AND NOT VANTOR_FUZZ)
  # Line tables only, for the reports' stacks: clang names it so, GCC's nearest is -g1.
  target_compile_options(${tname} PRIVATE -fsanitize=thread $<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>)
  target_link_options(${tname} PRIVATE -fsanitize=thread)
  # The shared precompiled header was built without ThreadSanitizer, which the compilers refuse.
  set_target_properties(${tname} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
