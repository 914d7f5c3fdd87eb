# The table is checked on the records that read it.
set(VANTOR_TEST_LIBS tolvin_core_App tolvin_core_Island tolvin_core_Lyrics)
