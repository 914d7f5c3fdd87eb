# Face unlock on Xvfb with openbox: the badge over a window of ours and under screen lockers, and
# the settings window of a program made with the feature shipping. One program for both.
set(VANTOR_TEST_LIBS tolvin_app_FaceIsland tolvin_app_Settings tolvin_app_Features)
set(VANTOR_TEST_LABELS xvfb)
