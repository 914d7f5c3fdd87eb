# The lyrics list the island's displays (app/IslandKit), hold the lock stage through its handle,
# and hear from the glow's windows, which stand above them, whether a screen glow lights a screen.
# The translator and its captions live here, below every view that shows a second line.
set(AREA_LIBS tolvin_core_Lyrics tolvin_core_Glow tolvin_app_Media tolvin_core_Island tolvin_core_Media tolvin_app_Network platform_windows platform_runtime platform_graphics platform_gpu platform_vision platform_translation tolvin_app_Lock tolvin_app_Rendering tolvin_core_Features tolvin_core_Extras tolvin_app_IslandKit tolvin_app_App)
