# The lyrics stage's controller and view on the headless window server.
set(VANTOR_TEST_LIBS tolvin_app_Shell tolvin_app_Lyrics tolvin_app_Media tolvin_app_Lock tolvin_app_Rendering tolvin_core_Features platform_windows platform_ui platform_graphics)
add_dependencies(${tname} vantor_shaders)
