set(AREA_LIBS tolvin_app_Network)
