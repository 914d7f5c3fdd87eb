# The tap and the glow's audio engine with their real peers: a private sound server with two null
# sinks, paplay and mpv (with its MPRIS plugin on a private session bus) playing sox-made tones.
set(VANTOR_TEST_LIBS tolvin_app_Audio platform_mpris)
set(VANTOR_TEST_LABELS peers)
