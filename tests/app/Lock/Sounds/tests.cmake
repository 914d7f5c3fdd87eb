# A private PulseAudio server with a null sink; the bundle's synthesized sounds.
set(VANTOR_TEST_LIBS tolvin_app_Lock)
set(VANTOR_TEST_LABELS peers)
if(TARGET vantor_sounds)
  add_dependencies(${tname} vantor_sounds)
endif()
