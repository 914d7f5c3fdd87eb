# Two stand-ins for the private space functions, built beside the test: one with all seven
# names, one without SLSHideSpaces.
set(VANTOR_TEST_LIBS tolvin_app_Lock)
add_library(${tname}_full MODULE ${d}/fixtures/space.c)
add_library(${tname}_lacking MODULE ${d}/fixtures/space.c)
target_compile_definitions(${tname}_lacking PRIVATE LACKS_HIDE)
add_dependencies(${tname} ${tname}_full ${tname}_lacking)
target_compile_definitions(${tname} PRIVATE
  FULL_SPACE_LIBRARY="$<TARGET_FILE:${tname}_full>"
  LACKING_SPACE_LIBRARY="$<TARGET_FILE:${tname}_lacking>")
