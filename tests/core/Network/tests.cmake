# The product's policy is built from the update configuration.
set(VANTOR_TEST_LIBS tolvin_core_Network tolvin_core_Update)
