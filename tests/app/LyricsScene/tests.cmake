# The lyrics scene in headless windows, drawing through the renderer on the CPU driver.
set(VANTOR_TEST_LIBS tolvin_app_Lyrics tolvin_app_Extras tolvin_app_LockStage tolvin_app_Rendering tolvin_core_Features platform_windows platform_ui platform_graphics)
add_dependencies(${tname} vantor_shaders)
