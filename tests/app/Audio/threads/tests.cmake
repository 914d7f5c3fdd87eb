# The glow engine's ring handed from a tap to the demo under ThreadSanitizer: the engine, the
# detector, the ring and the runtime's queues and timers are compiled into the test,
# instrumented; a build already under ASan+UBSan keeps those instead.
set(VANTOR_TEST_LIBS platform_dsp platform_foundation Threads::Threads)
file(GLOB runtime_sources ${CMAKE_SOURCE_DIR}/src/platform/runtime/*.cpp)
target_sources(${tname} PRIVATE ${runtime_sources}
                                ${CMAKE_SOURCE_DIR}/src/core/Audio/RingBuffer.cpp
                                ${CMAKE_SOURCE_DIR}/src/app/Audio/BeatDetector.cpp
                                ${CMAKE_SOURCE_DIR}/src/app/Audio/GlowAudioEngine.cpp)
# The runtime's sources share translation units as they do in their own library.
set(VANTOR_TEST_UNITY_ALL ON)
if(NOT VANTOR_SANITIZE AND NOT VANTOR_FUZZ)
  # Line tables only, for the reports' stacks: clang names it so, GCC's nearest is -g1.
  target_compile_options(${tname} PRIVATE -fsanitize=thread $<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>)
  target_link_options(${tname} PRIVATE -fsanitize=thread)
  # The shared precompiled header was built without ThreadSanitizer, which the compilers refuse.
  set_target_properties(${tname} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
