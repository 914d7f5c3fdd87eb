# A lyrics scene in a window on Xvfb with openbox, its picture read back from the screen.
set(VANTOR_TEST_LIBS tolvin_app_Lyrics tolvin_app_Extras tolvin_app_Rendering platform_windows platform_runtime platform_graphics)
set(VANTOR_TEST_LABELS xvfb)
add_dependencies(${tname} vantor_shaders)
