# A local HTTPS server and Debian's nginx stand in for the forecast service; GeoClue runs on a private bus.
set(VANTOR_TEST_LIBS tolvin_app_Weather tolvin_app_Features)
set(VANTOR_TEST_LABELS peers)
