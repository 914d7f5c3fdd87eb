# The store is tested against Evolution Data Server started on a private bus.
set(VANTOR_TEST_LABELS peers)
