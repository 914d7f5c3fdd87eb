# Today's list comes from the calendar core over the platform's calendar store; the switch lives in the feature registry.
# The page and the wings are drawn with the view layer beside the island's notch.
set(AREA_LIBS tolvin_core_Calendar tolvin_core_Features tolvin_core_Island platform_calendar platform_workspace platform_runtime platform_ui)
