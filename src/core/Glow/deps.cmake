# Cover colours come from the cover palette and its OKLab maths; the shader record is shared
# with the lyrics frame look.
set(AREA_LIBS tolvin_core_Geometry tolvin_core_Lock tolvin_core_Rendering)
