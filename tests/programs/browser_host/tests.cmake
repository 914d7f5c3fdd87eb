# The browser host program, started the way a browser starts it, against listeners the test signs.
set(VANTOR_TEST_LIBS tolvin_core_Browser platform_security)
set(VANTOR_TEST_LABELS peers)
if(TARGET vantor_browser_host)
  add_dependencies(${tname} vantor_browser_host)
endif()
