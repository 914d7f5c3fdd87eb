# Plays are made from the playback model's counted listens; days and weeks come from the text
# layer's calendars, keys are trimmed and lower-cased there too.
set(AREA_LIBS tolvin_core_Media platform_text)
