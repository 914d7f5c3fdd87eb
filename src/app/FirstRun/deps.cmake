# What the area's headers use of other areas.
set(AREA_LIBS tolvin_core_FirstRun platform_runtime platform_ui)
