# The lyric card window on Xvfb with openbox, as a user meets it: keys, the clipboard read by a
# GTK program, the save chooser's answer, a drag onto a GTK window.
set(VANTOR_TEST_LIBS tolvin_app_Extras tolvin_app_Island tolvin_app_Lock platform_windows platform_runtime)
set(VANTOR_TEST_LABELS xvfb)
