# The shader library loader stands on the GPU layer; the lyrics renderer on the scene records.
set(AREA_LIBS platform_gpu platform_ui tolvin_core_Lyrics tolvin_core_Lock tolvin_core_Rendering tolvin_core_Glow)
