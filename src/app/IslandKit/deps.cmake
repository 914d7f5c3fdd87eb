# The island's small pieces that areas below the island draw and plan with: the header row and its
# press feedback (the lock stage's player card), and the window layer's screens as the island reads
# them (the lyrics' screens list the island's displays).
set(AREA_LIBS tolvin_core_Island platform_ui platform_windows)
