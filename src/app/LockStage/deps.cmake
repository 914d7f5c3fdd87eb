# The stage's views and its controller: the covers and art of the lock area, the lyrics scene, and
# the island's header row for the player card.
set(AREA_LIBS tolvin_app_Lock tolvin_app_Lyrics tolvin_app_Media tolvin_app_IslandKit tolvin_app_Rendering tolvin_core_Lock tolvin_core_Lyrics tolvin_core_Media)
