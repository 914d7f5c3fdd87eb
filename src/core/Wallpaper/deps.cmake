# The records take their starting values from the application's one table; the catalogue's
# colours are the cover palette's. Photo fingerprints are SHA-256.
set(AREA_LIBS tolvin_core_App tolvin_core_Lock nlohmann_json::nlohmann_json platform_security)
