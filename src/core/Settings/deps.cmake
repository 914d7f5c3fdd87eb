# Folding and word splitting go through ICU; page and feature titles come from the feature catalogue.
set(AREA_LIBS tolvin_core_FaceUnlock tolvin_core_Geometry platform_text tolvin_core_Features)
