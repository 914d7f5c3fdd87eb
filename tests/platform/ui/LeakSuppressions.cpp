// Fontconfig keeps its font lists for the life of the process (held by Pango's font map);
// the leak checker sees them at exit. Only allocations made inside fontconfig are ignored.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
