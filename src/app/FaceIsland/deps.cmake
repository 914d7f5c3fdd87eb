# The face island and the lock-screen badge. An area of their own: they draw with the island's
# notch shape and choose the notch sheet's screen, while the settings window (which those areas
# reach) shows face unlock's page over the controller, so app/FaceUnlock stays below them all.
set(AREA_LIBS tolvin_app_FaceUnlock tolvin_core_FaceUnlock tolvin_app_Island tolvin_app_IslandKit tolvin_app_Update tolvin_app_Lock
    tolvin_core_Island tolvin_core_FirstRun platform_ui platform_windows platform_runtime)
