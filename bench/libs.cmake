set(BENCH_LIBS_media tolvin_core_Media)
set(BENCH_LIBS_ui platform_ui)
set(BENCH_LIBS_foundation platform_foundation)
