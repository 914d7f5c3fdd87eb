# What the area's headers use of other areas. The welcome grows in the update sheets' panel; the
# setup steps are built from the settings kit and hosted by the settings window.
set(AREA_LIBS tolvin_core_FirstRun tolvin_app_Update tolvin_app_Settings tolvin_app_Island tolvin_app_Lyrics
    tolvin_app_LockStage tolvin_app_Media platform_runtime platform_ui platform_windows)
