set(AREA_LIBS platform_text nlohmann_json::nlohmann_json)
