# The now-playing service reads the shared preferences and fetches covers with the network client.
set(AREA_LIBS tolvin_app_App tolvin_app_Network)
