# The wallpaper renderer and the oil passes draw with the build's shader library on the CPU driver.
add_dependencies(${tname} vantor_shaders)
set(VANTOR_TEST_LIBS tolvin_app_Wallpaper)
