# Forks and changes user in one test; the sanitizer run keeps to the plain ones.
set(VANTOR_TEST_LIBS platform_application)
