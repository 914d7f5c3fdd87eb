# The scene draws with the application's device and frame clock.
set(AREA_LIBS tolvin_app_Rendering)
