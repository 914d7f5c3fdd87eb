# The benchmark program under its many names; it needs the program built, not linked.
set(VANTOR_TEST_LIBS platform_foundation)
if(TARGET vantor_bench)
  add_dependencies(${tname} vantor_bench)
endif()
