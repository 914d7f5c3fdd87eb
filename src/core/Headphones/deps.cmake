# Output transports come from the audio area; names are folded by the text layer.
set(AREA_LIBS tolvin_core_Audio platform_text)
