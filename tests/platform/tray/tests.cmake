# The tray's host is played by a watcher on a private session bus.
set(VANTOR_TEST_LIBS platform_tray)
set(VANTOR_TEST_LABELS peers)
