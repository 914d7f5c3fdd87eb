# The application's entry wires every area that has landed.
set(AREA_LIBS tolvin_app_App tolvin_app_Browser tolvin_app_Features tolvin_app_Lyrics tolvin_app_Media tolvin_app_Network tolvin_app_Island tolvin_app_Lock tolvin_app_Rendering
    tolvin_app_Settings tolvin_app_Calendar tolvin_app_Update platform_dbus platform_tray platform_portal platform_a11y)
