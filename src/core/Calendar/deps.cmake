# Titles order in the text layer's name order and days come from its calendars; demo documents are JSON.
set(AREA_LIBS platform_text nlohmann_json::nlohmann_json)
