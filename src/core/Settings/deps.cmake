# Folding and word splitting go through ICU; page and feature titles come from the feature catalogue.
set(AREA_LIBS platform_text tolvin_core_Features)
