# The actions run from outside reach the now-playing service, the lyrics stage and the glow, and
# answer over the instance socket (a launcher's action through a desktop notification).
set(AREA_LIBS tolvin_app_SettingsKit tolvin_app_Lyrics tolvin_app_Glow tolvin_app_Media tolvin_app_Lock tolvin_core_Extras tolvin_core_Features platform_portal platform_windows platform_ui platform_application platform_dbus platform_graphics)
