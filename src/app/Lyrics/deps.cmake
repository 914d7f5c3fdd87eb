# The island's area links this one too: the lyrics screens read the island's list of connected
# displays, so the two static libraries name each other (which CMake allows for static ones).
set(AREA_LIBS tolvin_core_Lyrics tolvin_core_Glow tolvin_app_Media tolvin_core_Island tolvin_app_Glow tolvin_core_Media tolvin_app_Network platform_windows platform_runtime platform_graphics platform_gpu platform_vision tolvin_app_Lock tolvin_app_Rendering tolvin_core_Features tolvin_app_Island tolvin_app_Extras tolvin_app_App)
