# Overlays on Xvfb with openbox (and xcompmgr), their pictures read back from the screen.
set(VANTOR_TEST_LIBS tolvin_app_Wallpaper tolvin_app_Rendering platform_windows platform_workspace platform_runtime platform_graphics)
set(VANTOR_TEST_LABELS xvfb)
add_dependencies(${tname} vantor_shaders)
