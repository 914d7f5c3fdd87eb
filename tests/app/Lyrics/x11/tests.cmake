set(VANTOR_TEST_LIBS tolvin_app_Lyrics)
set(VANTOR_TEST_LABELS xvfb)
