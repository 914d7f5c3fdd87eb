# The equalizer model on the virtual clock with a scripted backend, and its settings section.
set(VANTOR_TEST_LIBS tolvin_app_Audio tolvin_app_Settings platform_runtime)
