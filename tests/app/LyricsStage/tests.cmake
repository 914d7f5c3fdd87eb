# The lyrics stage's controller and view on the headless window server; its keep-awake also over
# python3-dbusmock's logind on a private system bus.
set(VANTOR_TEST_LIBS tolvin_app_Shell tolvin_app_Lyrics tolvin_app_Media tolvin_app_Lock tolvin_app_Rendering tolvin_core_Features platform_windows platform_ui platform_graphics)
set(VANTOR_TEST_LABELS peers)
add_dependencies(${tname} vantor_shaders)
