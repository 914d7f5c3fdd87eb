set(AREA_LIBS tolvin_core_Lock)
