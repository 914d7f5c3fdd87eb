/*
 * Hands the command line to TolvinApp::main and returns its result as the exit status.
 */
#include "app/Shell/TolvinApp.h"

int main(int argc, char** argv) { return tolvin::TolvinApp::main(argc, argv); }
