# The controller also follows python3-dbusmock's logind on a private system bus.
set(VANTOR_TEST_LABELS peers)
