# The status menu plan reads the playback model.
set(AREA_LIBS tolvin_core_Media)
