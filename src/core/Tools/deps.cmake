set(AREA_LIBS tolvin_core_Media platform_text)
