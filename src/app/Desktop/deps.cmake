# The scene draws with the application's device and frame clock; its player is the lock screen's
# glass card with the held cover, its cover click opens the lyrics stage, and its settings
# section is built from the settings kit.
set(AREA_LIBS tolvin_app_Rendering tolvin_core_Desktop tolvin_core_Features tolvin_core_Wallpaper tolvin_core_Media
    tolvin_app_Media tolvin_app_Lock tolvin_app_LockStage tolvin_app_Lyrics tolvin_app_SettingsKit platform_windows platform_ui)
