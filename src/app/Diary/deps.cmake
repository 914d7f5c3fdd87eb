# The log's records, file and summaries come from the core; the service follows the now-playing
# service; the log's views are drawn with the settings kit's fonts, inks and sections.
set(AREA_LIBS tolvin_core_Diary tolvin_app_Media tolvin_app_SettingsKit platform_portal platform_ui platform_text platform_runtime platform_graphics)
