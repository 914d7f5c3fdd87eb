# The application itself, started as a user would; X11 for looking at its windows.
set(VANTOR_TEST_LIBS platform_windows platform_mpris tolvin_core_Browser tolvin_core_Tools tolvin_core_Weather tolvin_core_Lyrics)
if(TARGET vantor)
  add_dependencies(${tname} vantor)
endif()
# The bundle's seal too: the browser cases check the host's signature against it, and a program
# relinked without signing again leaves a bundle every peer check refuses.
if(TARGET vantor-bundle-signature)
  add_dependencies(${tname} vantor-bundle-signature)
endif()
# The words are drawn with the bundle's shaders.
if(TARGET vantor_shaders)
  add_dependencies(${tname} vantor_shaders)
endif()
# Each case starts the application with its own display, bus and sound server: run apart, the
# cases spread over the cores and each has the whole time limit (together they passed 300 s).
set(VANTOR_TEST_CASES_APART ON)
set(VANTOR_TEST_LABELS xvfb)
