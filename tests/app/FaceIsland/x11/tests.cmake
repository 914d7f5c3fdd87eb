# The badge on Xvfb with openbox, over a window of ours and under another program's full-screen
# window mapped after it.
set(VANTOR_TEST_LIBS tolvin_app_FaceIsland tolvin_app_Features)
set(VANTOR_TEST_LABELS xvfb)
