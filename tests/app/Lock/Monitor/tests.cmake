# logind stands in as python3-dbusmock's template on a private system bus; X as Xvfb.
set(VANTOR_TEST_LIBS tolvin_app_Lock)
set(VANTOR_TEST_LABELS xvfb peers)
