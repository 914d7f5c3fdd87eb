# Xvfb with python3-dbusmock's logind on a private system bus.
set(VANTOR_TEST_LIBS tolvin_app_Lock)
set(VANTOR_TEST_LABELS xvfb peers)
