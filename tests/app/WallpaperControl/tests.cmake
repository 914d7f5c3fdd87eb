# The controller on the virtual clock with a renderer of its own: no shader library needed.
set(VANTOR_TEST_LIBS tolvin_app_Wallpaper)
