# The real portal with its GTK back end on a private bus, under Xvfb.
set(VANTOR_TEST_LABELS xvfb peers)
