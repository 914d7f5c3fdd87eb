# The test fixtures' own behaviour; nothing of the product.
set(VANTOR_TEST_LIBS platform_foundation)
