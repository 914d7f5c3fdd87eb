# A GTK password entry on Xvfb takes what the test extension types.
set(VANTOR_TEST_LABELS xvfb)
