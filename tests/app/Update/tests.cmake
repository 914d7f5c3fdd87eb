# The model test shows the welcome the update sheets grow from.
set(VANTOR_TEST_LIBS tolvin_app_Update tolvin_app_FirstRun)
