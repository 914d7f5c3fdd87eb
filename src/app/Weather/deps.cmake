# The service fetches through the application's network client; the page and the lookup draw on the platform.
set(AREA_LIBS tolvin_core_Weather tolvin_core_Features tolvin_app_Network platform_location platform_runtime platform_ui)
