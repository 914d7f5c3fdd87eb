# The island's controller stands on the services whose events it shows.
set(AREA_LIBS tolvin_core_Island tolvin_core_Headphones tolvin_core_System tolvin_app_App tolvin_app_Media
    tolvin_app_Shelf tolvin_app_Lyrics tolvin_app_System tolvin_app_Headphones tolvin_app_Desktop tolvin_app_Rendering tolvin_app_Tools platform_windows)
list(APPEND AREA_LIBS tolvin_app_Calendar)
