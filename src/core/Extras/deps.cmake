# The actions decide over the playback model; lyric cards pick lyric lines and draw their
# colours from a cover's palette.
set(AREA_LIBS tolvin_core_Media tolvin_core_Lyrics tolvin_core_Lock platform_text)
