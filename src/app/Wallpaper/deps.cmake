# Screens are named as the island names them. The renderer draws on the application's device and
# shader library and shares the lock screen's cover steps (the blurred aura, the sample grid).
set(AREA_LIBS tolvin_app_Island tolvin_app_Rendering tolvin_app_Lock platform_gpu platform_graphics platform_workspace platform_session)
