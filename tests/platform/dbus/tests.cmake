# The notification server is a python3-dbusmock template on a private bus.
set(VANTOR_TEST_LABELS peers)
