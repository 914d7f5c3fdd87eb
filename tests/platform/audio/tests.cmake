# Plays sound in real time on private servers: the longest program of the sanitizer's run, so it
# starts first and the others fill the second core around it.
set(VANTOR_TEST_COST 200)
