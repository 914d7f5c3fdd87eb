# The lyrics stage on Xvfb, with openbox and without a window manager.
set(VANTOR_TEST_LIBS tolvin_app_Lyrics tolvin_app_Media tolvin_app_Lock tolvin_app_Rendering platform_windows platform_runtime)
set(VANTOR_TEST_LABELS xvfb)
set(VANTOR_TEST_CASES_APART ON)  # one case's window manager state cannot reach the next
