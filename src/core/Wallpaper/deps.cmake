# The records take their starting values from the application's one table.
set(AREA_LIBS tolvin_core_App nlohmann_json::nlohmann_json)
