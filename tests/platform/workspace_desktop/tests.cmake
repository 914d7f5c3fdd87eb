# Activating another program's windows through a real window manager on Xvfb.
set(VANTOR_TEST_LIBS platform_workspace platform_runtime)
set(VANTOR_TEST_LABELS xvfb)
set(VANTOR_TEST_CASES_APART ON)  # openbox may focus late: one case's state never reaches the next
