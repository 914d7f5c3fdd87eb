# The day-or-night rule reads hours in the user's calendar; the unit reads the locale's measurement system.
set(AREA_LIBS platform_text)
