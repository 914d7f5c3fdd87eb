# The vault keeps its key in the Secret Service and checks passwords with PAM (platform_keyring);
# typing goes through the X test extension (platform_keyboard); the session is logind's; faces are
# found by dlib (platform_faces); the password dialog is a window of the view layer.
set(AREA_LIBS tolvin_core_FaceUnlock tolvin_core_App tolvin_core_Features platform_keyring platform_keyboard platform_ui platform_windows
    platform_session platform_camera platform_faces platform_runtime)
