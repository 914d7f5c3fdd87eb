# The engine's replies are read with the media core's own parsers.
set(VANTOR_TEST_LIBS platform_mpris tolvin_core_Media tolvin_core_Tools)
