# The settings window of a program made with face unlock shipping, on Xvfb with openbox.
set(VANTOR_TEST_LIBS tolvin_app_Settings tolvin_app_Features)
set(VANTOR_TEST_LABELS xvfb)
