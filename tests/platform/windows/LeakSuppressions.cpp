// Fontconfig keeps its font lists for the life of the process (held by Pango's
// per-thread font map); the leak checker sees them at exit. Nothing of ours is hidden:
// only allocations made inside fontconfig itself are ignored.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
