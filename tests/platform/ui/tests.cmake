set(VANTOR_TEST_LIBS platform_ui)
