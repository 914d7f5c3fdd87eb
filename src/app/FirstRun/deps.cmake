# What the area's headers use of other areas: the tour's views draw with the settings kit and the
# island's notch outline.
set(AREA_LIBS tolvin_core_FirstRun tolvin_app_Settings tolvin_app_Island platform_runtime platform_ui)
