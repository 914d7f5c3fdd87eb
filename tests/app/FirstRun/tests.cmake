# The setup steps and the welcome are hosted by the settings window.
set(VANTOR_TEST_LIBS tolvin_app_FirstRun tolvin_app_Settings)
