# The bridge and the browser source against peers the tests start: socat signed at run time as the
# host program, and the system's socat.
set(VANTOR_TEST_LIBS tolvin_app_Browser platform_security)
set(VANTOR_TEST_LABELS peers)
