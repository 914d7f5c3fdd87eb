set(VANTOR_TEST_LIBS tolvin_app_Lock)
