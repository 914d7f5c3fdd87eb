# The browser source owns the bridge's socket server and feeds the now-playing service.
set(AREA_LIBS tolvin_core_Browser tolvin_core_Features tolvin_app_Media platform_workspace platform_runtime platform_application platform_socket)
