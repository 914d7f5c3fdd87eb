# The badge's tests drive a face-unlock controller (its test double lives with face unlock's tests).
set(VANTOR_TEST_LIBS tolvin_app_FaceIsland tolvin_app_Features)
