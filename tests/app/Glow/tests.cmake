# The glow view draws with the build's shader library on the CPU driver.
set(VANTOR_TEST_LIBS tolvin_app_Glow tolvin_app_Rendering platform_runtime)
add_dependencies(${tname} vantor_shaders)
