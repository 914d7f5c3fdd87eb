# A lock stage window on a real desktop: Xvfb with openbox, with and without xcompmgr, another
# program's managed window raised over it, and clicks sent with xdotool.
set(VANTOR_TEST_LIBS tolvin_app_LockStage platform_windows platform_runtime platform_graphics platform_ui)
set(VANTOR_TEST_LABELS xvfb)
set(VANTOR_TEST_CASES_APART ON)
