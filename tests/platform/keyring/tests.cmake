# gnome-keyring's Secret Service on a private session bus.
set(VANTOR_TEST_LABELS peers)
set(VANTOR_TEST_LIBS platform_keyring)
