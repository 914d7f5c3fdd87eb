# A glow surface: the glow pass of the rendering area on a window of its own. The controller
# listens through the audio area, follows the lock stage, the now-playing service and the feature
# switches, and feeds the lyrics scenes' beat; its windows tell the lyrics which screens they light.
set(AREA_LIBS tolvin_core_Glow tolvin_core_Rendering tolvin_app_Rendering platform_gpu platform_windows platform_runtime tolvin_app_Audio tolvin_app_Lock tolvin_app_LockStage tolvin_app_Media tolvin_app_Lyrics tolvin_core_Features tolvin_core_Island)
