# Today's list comes from the calendar core over the platform's calendar store; the switch lives in the feature registry.
set(AREA_LIBS tolvin_core_Calendar tolvin_core_Features platform_calendar platform_workspace platform_runtime)
