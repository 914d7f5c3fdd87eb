set(VANTOR_TEST_LIBS tolvin_app_Settings)
target_compile_definitions(${tname} PRIVATE HEADPHONE_SETTINGS_RENDERS="${CMAKE_BINARY_DIR}/renders/settings")
