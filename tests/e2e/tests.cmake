# The application itself, started as a user would; X11 for looking at its windows.
set(VANTOR_TEST_LIBS platform_windows platform_mpris tolvin_core_Browser tolvin_core_Tools tolvin_core_Weather)
if(TARGET vantor)
  add_dependencies(${tname} vantor)
endif()
