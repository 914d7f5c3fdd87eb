# The timer service with its real peers: the sound server and a player on the bus.
set(VANTOR_TEST_LIBS tolvin_app_Tools platform_mpris)
set(VANTOR_TEST_LABELS peers)
