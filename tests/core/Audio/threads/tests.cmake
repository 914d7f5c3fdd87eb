# The ring under two threads. The ring's source is compiled into the test itself so that
# ThreadSanitizer sees its atomics; a build already under ASan+UBSan keeps those instead.
set(VANTOR_TEST_LIBS Threads::Threads)
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/src/core/Audio/RingBuffer.cpp)
if(NOT VANTOR_SANITIZE AND NOT VANTOR_FUZZ)
  target_compile_options(${tname} PRIVATE -fsanitize=thread -gline-tables-only)
  target_link_options(${tname} PRIVATE -fsanitize=thread)
  # The shared precompiled header was built without ThreadSanitizer, which clang refuses.
  set_target_properties(${tname} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
