# Install defaults name island pages; the status menu plan reads the playback model.
set(AREA_LIBS tolvin_core_Island tolvin_core_Media)
