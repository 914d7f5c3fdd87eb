# The badge's tests drive a face-unlock controller (its test double lives with face unlock's tests).
set(VANTOR_TEST_LIBS tolvin_app_FaceIsland tolvin_app_Features)
target_compile_definitions(${tname} PRIVATE FACE_ISLAND_RENDERS="${CMAKE_BINARY_DIR}/renders/faceisland")
