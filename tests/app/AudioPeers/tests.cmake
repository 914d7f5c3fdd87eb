# Runs sox and aubio against our filters and beat detector; needs only the Audio areas.
set(VANTOR_TEST_LIBS tolvin_app_Audio tolvin_core_Audio)
set(VANTOR_TEST_LABELS peers)
