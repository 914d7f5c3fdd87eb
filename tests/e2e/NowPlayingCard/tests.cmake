# The Now Playing page's player card and automation rows over a real local player: mpv with its
# MPRIS plugin on a private session bus, read and driven in process, no display.
set(VANTOR_TEST_LIBS tolvin_app)
set(VANTOR_TEST_LABELS "peers")
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e/Mpv.cpp)
