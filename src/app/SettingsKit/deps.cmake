# The settings window's shared controls, cards, chrome and look, below every feature's section: the
# features build their sections and windows from it, and the settings window hosts them. The look
# follows the now-playing service; the lock thumbnail paints with the lock screen's flowing colours.
set(AREA_LIBS tolvin_core_Settings tolvin_core_Desktop tolvin_core_Lock tolvin_core_FirstRun tolvin_app_Media tolvin_app_Lock
    platform_ui platform_windows platform_runtime platform_application platform_graphics)
