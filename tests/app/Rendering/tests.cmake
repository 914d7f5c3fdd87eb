# The shader library loader is tested against the real shader library of the bundle; the lyrics
# renderer draws a real word atlas.
add_dependencies(${tname} vantor_shaders)
set(VANTOR_TEST_LIBS tolvin_app_Rendering tolvin_app_Lyrics platform_graphics)
