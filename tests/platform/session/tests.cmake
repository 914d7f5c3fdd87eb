# logind stands in as python3-dbusmock's template on a private system bus.
set(VANTOR_TEST_LABELS peers)
