# Screens are named as the island names them. The renderer draws on the application's device and
# shader library and shares the lock screen's cover steps (the blurred aura, the sample grid).
# The controller reads the playing song from the now-playing service; the gallery is built from
# the settings kit.
set(AREA_LIBS tolvin_app_Island tolvin_app_Rendering tolvin_app_Lock tolvin_app_Media platform_gpu platform_graphics platform_workspace platform_session platform_portal platform_ui platform_windows tolvin_app_SettingsKit)
