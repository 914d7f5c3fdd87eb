# The preferences share four keys with the feature registry; the tests check both sides.
set(VANTOR_TEST_LIBS tolvin_app_App tolvin_app_Features)
