# logind as python3-dbusmock's template on a private system bus, and the root of an Xvfb.
set(VANTOR_TEST_LIBS platform_session platform_workspace platform_runtime)
set(VANTOR_TEST_LABELS peers)
