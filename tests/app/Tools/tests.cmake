# The timer service and notes with their real peers: the sound server and a player on the bus.
set(VANTOR_TEST_LIBS tolvin_app_Tools tolvin_app_Features platform_mpris)
set(VANTOR_TEST_LABELS peers)
