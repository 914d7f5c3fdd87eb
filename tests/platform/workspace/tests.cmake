# The file manager's bus interface lives in the D-Bus layer, over the workspace.
set(VANTOR_TEST_LIBS platform_workspace platform_dbus)
