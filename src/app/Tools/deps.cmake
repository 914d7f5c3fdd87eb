# The timer plays its sounds, runs the players' volume scripts and reads the feature switches;
# the mirror runs the camera.
set(AREA_LIBS tolvin_core_Tools tolvin_app_Media tolvin_core_Features platform_audio platform_camera)
