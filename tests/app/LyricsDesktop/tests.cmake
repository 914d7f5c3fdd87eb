# The lyrics surface on a real desktop: Xvfb, openbox and xcompmgr, the picture read back from the
# screen.
set(VANTOR_TEST_LIBS tolvin_app_Rendering platform_windows platform_runtime platform_graphics)
set(VANTOR_TEST_LABELS xvfb)
add_dependencies(${tname} vantor_shaders)
