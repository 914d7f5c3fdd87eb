# Lyrics from a real player to the screen: mpv on a private bus, the lyrics service asking the local
# HTTPS server, the scene drawing in a window on Xvfb through the renderer on lavapipe.
set(VANTOR_TEST_LIBS tolvin_app)
set(VANTOR_TEST_LABELS "xvfb;peers")
add_dependencies(${tname} vantor_shaders)
