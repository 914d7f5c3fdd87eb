# The sheets draw with the island's notch shape and the settings kit; termination goes through
# the application.
set(AREA_LIBS tolvin_app_Network tolvin_app_Island tolvin_app_IslandKit tolvin_app_SettingsKit tolvin_core_FirstRun tolvin_core_Update
    platform_ui platform_windows platform_application)
