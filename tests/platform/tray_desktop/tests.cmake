# Real tray hosts on Xvfb: Xfce's panel (StatusNotifierItem and XEmbed) and trayer (XEmbed only).
set(VANTOR_TEST_LIBS platform_tray platform_windows platform_runtime)
set(VANTOR_TEST_LABELS xvfb)
set(VANTOR_TEST_CASES_APART ON)  # each case starts its own display and panel
