# The allow-list includes the update server named by the update configuration.
set(AREA_LIBS tolvin_core_Update)
