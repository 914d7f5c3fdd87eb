# The layer check (scripts/check-layers) on small trees and on this one; it needs python3 only.
set(VANTOR_TEST_LIBS platform_foundation)
