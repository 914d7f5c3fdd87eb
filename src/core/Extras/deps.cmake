# The actions decide over the playback model.
set(AREA_LIBS tolvin_core_Media)
