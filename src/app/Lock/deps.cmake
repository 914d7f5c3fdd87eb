# The stage reads the desktop picture records the wallpaper setter keeps, by the screens' ids. The
# stage's controller lives with the stage views (app/LockStage), above the lyrics it builds from;
# what the lyrics hold of it is the handle here.
set(AREA_LIBS tolvin_core_Lock tolvin_core_Media tolvin_core_Wallpaper tolvin_core_Island tolvin_app_Rendering platform_workspace)
