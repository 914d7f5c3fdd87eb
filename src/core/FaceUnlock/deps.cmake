# The sealed files use the security layer's AES-GCM; the typing plan splits text into the text
# layer's grapheme clusters; availability asks the feature registry; starting values come from
# core/App's InitialValues.
set(AREA_LIBS platform_security platform_text tolvin_core_Features tolvin_core_App)
