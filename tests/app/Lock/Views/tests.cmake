# The cover views draw the flowing-colour pass on a CPU device with the shader library's functions compiled
# into the program and registered in-process.
set(VANTOR_TEST_LIBS tolvin_app_Lock)
file(GLOB living_cover_shader_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shaders/*.cpp)
target_sources(${tname} PRIVATE ${living_cover_shader_sources})
