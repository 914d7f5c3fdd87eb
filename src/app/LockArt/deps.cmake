# The living cover draws with the shader library; the stage wallpaper reads the desktop picture.
set(AREA_LIBS tolvin_core_Lock tolvin_core_Media tolvin_core_Rendering tolvin_app_Rendering platform_gpu platform_workspace)
