# A notch sheet on a real desktop: Xvfb with openbox, with and without xcompmgr, and another
# program's window holding the keyboard.
set(VANTOR_TEST_LIBS tolvin_app_Update platform_windows platform_runtime platform_graphics)
set(VANTOR_TEST_LABELS xvfb)
set(VANTOR_TEST_CASES_APART ON)
