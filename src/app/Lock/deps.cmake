set(AREA_LIBS tolvin_core_Lock tolvin_core_Media tolvin_app_Rendering platform_workspace
    # The controller builds the stage (its model and settings live with the stage views, which
    # stand on this area too; CMake allows the two static libraries to name each other).
    tolvin_app_LockStage tolvin_app_Lyrics tolvin_app_Media)
