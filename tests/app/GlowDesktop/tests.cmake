# The glow window on a real desktop: Xvfb, openbox and xcompmgr, the picture read back from the
# screen and a click sent with xdotool.
set(VANTOR_TEST_LIBS tolvin_app_Glow tolvin_app_Rendering platform_windows platform_runtime platform_graphics platform_ui)
set(VANTOR_TEST_LABELS xvfb)
add_dependencies(${tname} vantor_shaders)
