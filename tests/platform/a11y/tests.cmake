# The accessibility bus (at-spi2-core) on a private session bus, pyatspi as the assistive tool.
set(VANTOR_TEST_LIBS platform_a11y platform_windows platform_ui platform_runtime)
set(VANTOR_TEST_LABELS peers)
