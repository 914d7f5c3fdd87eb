# Signatures and digests are the security layer's primitives.
set(AREA_LIBS platform_security tolvin_core_Network)
# The maker's manifest key and team id, given to a release build; without them it cannot update.
set(VANTOR_UPDATE_PUBLIC_KEY "" CACHE STRING "Base64 of the Ed25519 key that signs update manifests")
set(VANTOR_UPDATE_TEAM_ID "" CACHE STRING "Team id of the key that signs released bundles")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/UpdateConfig.cpp TARGET_DIRECTORY ${lib} APPEND PROPERTY COMPILE_DEFINITIONS
             VANTOR_UPDATE_PUBLIC_KEY="${VANTOR_UPDATE_PUBLIC_KEY}" VANTOR_UPDATE_TEAM_ID="${VANTOR_UPDATE_TEAM_ID}")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/UpdateConfig.cpp TARGET_DIRECTORY ${lib} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
