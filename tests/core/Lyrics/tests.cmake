# The layouts' tests measure real words with the text layer.
set(VANTOR_TEST_LIBS tolvin_core_Lyrics platform_graphics)
