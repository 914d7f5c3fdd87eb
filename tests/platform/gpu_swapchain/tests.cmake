set(VANTOR_TEST_LIBS platform_gpu platform_windows platform_runtime)
set(VANTOR_TEST_LABELS xvfb)
