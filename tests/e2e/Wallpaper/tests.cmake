# The wallpaper controller on Xvfb with openbox on two RandR monitors, mpv on a private bus, the
# renderer on lavapipe.
set(VANTOR_TEST_LIBS tolvin_app)
set(VANTOR_TEST_LABELS "xvfb;peers")
add_dependencies(${tname} vantor_shaders)
