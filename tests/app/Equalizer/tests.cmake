# The equalizer model on the virtual clock with a scripted backend.
set(VANTOR_TEST_LIBS tolvin_app_Audio platform_runtime)
