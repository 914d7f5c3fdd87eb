# What the area's headers use of other areas. The welcome grows in the update sheets' panel from
# the island's notch; the tour is drawn with the settings kit. The setup steps the settings window
# hosts live with the window (app/Settings), which stands above this area.
set(AREA_LIBS tolvin_core_FirstRun tolvin_app_Update tolvin_app_SettingsKit tolvin_app_Island tolvin_app_IslandKit
    platform_runtime platform_ui platform_windows)
