# A glow surface: the glow pass of the rendering area on a window of its own.
set(AREA_LIBS tolvin_core_Glow tolvin_core_Rendering tolvin_app_Rendering platform_gpu platform_windows platform_runtime)
