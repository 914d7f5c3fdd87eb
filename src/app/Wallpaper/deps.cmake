# Screens are named as the island names them.
set(AREA_LIBS tolvin_app_Island)
