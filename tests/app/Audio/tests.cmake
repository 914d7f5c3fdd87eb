# The equalizer's route and backends on private sound servers, with paplay and sox-made tones.
set(VANTOR_TEST_LABELS peers)
# The longest of the programs that play sound, which run two at a time by themselves in CI: it
# starts first, and the shorter ones fill the other slot beside it.
set(VANTOR_TEST_COST 200)
