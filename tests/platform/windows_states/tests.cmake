set(VANTOR_TEST_LIBS platform_windows platform_runtime)
set(VANTOR_TEST_LABELS xvfb)
set(VANTOR_TEST_CASES_APART ON)  # one case's window manager state cannot reach the next
