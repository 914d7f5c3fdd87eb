set(VANTOR_TEST_LIBS platform_windows platform_runtime)
set(VANTOR_TEST_LABELS xvfb)
set(VANTOR_TEST_CASES_APART ON)  # openbox sometimes frames or focuses late: a rerun repeats only the case
